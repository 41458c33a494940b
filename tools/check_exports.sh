#!/usr/bin/env bash
# check_exports.sh LIB [NM]: fails when the shared library exports a name outside the public
# interface, or misses one that it must export. Every exported name must be a kazLumaveil call, one
# of the two other exported calls, or a method of velmar::VelmarEGLContext; the names in "required"
# and the six methods must all be there.
set -euo pipefail
lib=$1
nm_tool=${2:-nm}
bad=$("$nm_tool" -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' |
  grep -v -E '^(kazLumaveil(Init|Uninit|SetParam|Version|SetLogLevel|GetDepthSize|GetDepth|Process|ProcessFeather|Segmentation)|kazImageSingleColorBackground|kazPortraitLightProcess)$' |
  grep -v -E '^velmar::VelmarEGLContext::(init|release|makeCurrent|getContext|setContext|getInitState)\(' ||
  true)
if [ -n "$bad" ]; then
  echo "names exported beyond the public interface:" >&2
  echo "$bad" >&2
  exit 1
fi
required=(kazLumaveilInit kazLumaveilUninit kazLumaveilSetParam kazLumaveilVersion
  kazLumaveilSetLogLevel kazLumaveilGetDepthSize kazLumaveilGetDepth kazLumaveilProcess
  kazLumaveilProcessFeather kazImageSingleColorBackground kazLumaveilSegmentation
  kazPortraitLightProcess)
defined=$("$nm_tool" -D --defined-only "$lib" | awk '{ print $3 }')
missing=()
for name in "${required[@]}"; do
  grep -q -x -F "$name" <<<"$defined" || missing+=("$name")
done
demangled=$("$nm_tool" -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')
for method in init release makeCurrent getContext setContext getInitState; do
  grep -q -E "^velmar::VelmarEGLContext::${method}\(" <<<"$demangled" ||
    missing+=("velmar::VelmarEGLContext::${method}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "names the shared library must export but does not:" >&2
  printf '%s\n' "${missing[@]}" >&2
  exit 1
fi
echo "exports ok"
