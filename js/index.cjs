// SPDX-License-Identifier: BSD-2-Clause
// The CommonJS entry (Node): the wasm files are read from dist/ next to it.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const createAacdModule = require('./dist/glue.cjs');
const createApi = require('./dist/api.cjs');

module.exports = createApi(createAacdModule, async name => fs.promises.readFile(path.join(__dirname, 'dist', name)));
