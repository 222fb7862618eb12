#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The npm package in real browsers: headless Debian chromium and firefox-esr
# decode the committed streams through the package as a page loads it
# (against the committed digests; Firefox with its FFmpeg decoders off, so
# that the package is the decoder that runs), then the demo page renders a
# stream in Chromium and its screenshot is kept in build/browser/.
# Needs js/dist/ (tools/test_js.sh builds it); the browser driver comes from
# npm as js/test/browser/package-lock.json pins it.
#   tools/test_browser.sh
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in chromium:chromium firefox-esr:firefox-esr node:nodejs npm:npm; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "tools/test_browser.sh: ${tool%%:*} not found: install the package ${tool#*:} (tools/install_deps.sh does)" >&2
    exit 1
  fi
done
[ -f js/dist/aacd-simd.wasm ] || { echo "tools/test_browser.sh: js/dist/ is not built: run js/build.sh (tools/test_js.sh does)" >&2; exit 1; }
start=$SECONDS
(cd js/test/browser && npm ci --silent --no-audit --no-fund)
mkdir -p build/browser
AACD_SCREENSHOT=$PWD/build/browser/demo.png MOZ_HEADLESS=1 node --test js/test/browser/run.mjs
echo "browser tests: $((SECONDS - start)) s; the demo's screenshot: build/browser/demo.png"
