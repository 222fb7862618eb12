// SPDX-License-Identifier: BSD-2-Clause
// The import the streaming decoder waits in: the wasm stack is unwound and
// the wake-up kept, for the package to call once bytes are pushed.
mergeInto(LibraryManager.library, {
  aacdjs_wait_input__deps: ['$Asyncify'],
  aacdjs_wait_input: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['aacdjsWakeUp'] = wakeUp;
    });
  },
});
