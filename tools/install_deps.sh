#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages the build and the tests need (run as root).
set -euo pipefail
pkgs=(cmake g++ make python3 googletest g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user
      g++-aarch64-linux-gnu binutils-aarch64-linux-gnu)
# The GStreamer element and its pipeline tests (aacparse, qtdemux, wavenc in
# plugins-good; audioconvert in plugins-base; gst-launch-1.0 in tools).
pkgs+=(pkg-config libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
       gstreamer1.0-plugins-good)
# The reference decodes of the HE-AAC accuracy tests (ffmpeg's float decoder,
# a black box).
pkgs+=(ffmpeg)
# The Python package (python/, tools/test_python.sh): Debian's python3 with
# meson-python, pybind11 and numpy, pytest for its tests, build for the wheel.
pkgs+=(python3-venv python3-mesonpy python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-build
       meson ninja-build)
# The npm package (js/, tools/test_js.sh): Debian's emscripten (with its
# frozen library cache, offline), Node.js with npm (Debian's npm package
# only where no npm came with nodejs) and tsc for the package's types.
pkgs+=(emscripten nodejs node-typescript)
command -v npm >/dev/null || pkgs+=(npm)
# The package's browser tests and its demo (tools/test_browser.sh): Debian's
# Chromium and Firefox, driven headless.
pkgs+=(chromium firefox-esr)
# The fuzzers (tools/fuzz.sh): clang with libFuzzer and the sanitizer runtimes.
pkgs+=(clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "installing: ${missing[*]}"
  apt-get update -qq
  # Some packages push others out (the cross compilers remove gcc-multilib):
  # name them before apt does it.
  removed=$(apt-get install -s -y "${missing[@]}" | awk '/^Remv /{print $2}' | tr '\n' ' ')
  if [ -n "$removed" ]; then
    echo "apt removes these packages to make room: $removed"
  fi
  apt-get install -y -qq "${missing[@]}"
fi
echo "dependencies present: ${pkgs[*]}"
