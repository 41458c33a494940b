#!/usr/bin/env bash
# check_exports.sh LIB [NM]: fails when the shared library exports a name outside the public
# interface. Every exported name must be a kazLumaveil call, one of the two other exported calls, or
# a member of velmar::VelmarEGLContext.
set -euo pipefail
lib=$1
nm_tool=${2:-nm}
bad=$("$nm_tool" -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' |
  grep -v -E '^(kazLumaveil(Init|Uninit|SetParam|Version|SetLogLevel|GetDepthSize|GetDepth|Process|ProcessFeather|Segmentation)|kazImageSingleColorBackground|kazPortraitLightProcess)$' |
  grep -v -E '^((typeinfo|typeinfo name|vtable) for )?velmar::VelmarEGLContext(::|$)' || true)
if [ -n "$bad" ]; then
  echo "names exported beyond the public interface:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "exports ok"
