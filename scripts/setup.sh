#!/usr/bin/env bash
# Installs everything Corvo's build and tests need from Debian's packages and
# fetches the pinned third-party sources into third_party/ (git-ignored).
# Safe to run again: each step is skipped when its result is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
THIRD="$ROOT/third_party"
# Unpacked sources are kept outside the repository too, so a fresh clone needs no download.
CACHE="${CORVO_CACHE:-/var/cache/corvo}"

IMGUI_VERSION="1.90.1+ds-1"
JSONCPP_VERSION="1.9.5-4"
ZLIB_VERSION="1:1.2.13.dfsg-1"
# Crypto and TLS of the encrypted tunnels; 3.6 is the long-term-support branch.
MBEDTLS_VERSION="3.6.6-0.1~deb13u1"

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

die() { echo "setup: $*" >&2; exit 1; }

PACKAGES=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  cmake ninja-build
  wine wine64
  xvfb xauth x11-apps imagemagick
  rapidjson-dev libstb-dev libz-mingw-w64-dev googletest
  fonts-wqy-microhei
  dpkg-dev python3 curl microsocks tinyproxy openssl
  v2ray clang libclang-rt-14-dev
  shadowsocks-libev trojan python3-cryptography
)

SRC_LIST=/etc/apt/sources.list.d/corvo-src.sources
if [ ! -f "$SRC_LIST" ]; then
  $SUDO tee "$SRC_LIST" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  NEED_UPDATE=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${NEED_UPDATE:-}" ] || [ ! -f "$CACHE/.fetched-$IMGUI_VERSION-$JSONCPP_VERSION-$ZLIB_VERSION-$MBEDTLS_VERSION" ]; then
  echo "setup: apt-get update"
  $SUDO apt-get update -qq || die "apt-get update failed"
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || die "could not install: ${missing[*]}"
fi

fetch_source() { # name version dir
  local name="$1" version="$2" dir="$3"
  local cached="$CACHE/$dir-$version"
  if [ ! -d "$cached" ]; then
    local work
    work=$(mktemp -d)
    ( cd "$work" && apt-get source -qq --download-only "$name=$version" ) \
      || die "cannot fetch source package $name=$version (are the deb-src lines in $SRC_LIST reachable?)"
    ( cd "$work" && dpkg-source -x --no-check ./"${name}_"*.dsc unpacked >/dev/null ) \
      || die "cannot unpack source package $name=$version"
    mkdir -p "$CACHE"
    rm -rf "$cached.tmp" && mv "$work/unpacked" "$cached.tmp" && mv "$cached.tmp" "$cached"
    rm -rf "$work"
  fi
  if [ ! -f "$THIRD/$dir/.version" ] || [ "$(cat "$THIRD/$dir/.version")" != "$version" ]; then
    mkdir -p "$THIRD"
    rm -rf "$THIRD/$dir" && cp -a "$cached" "$THIRD/$dir"
    echo "$version" > "$THIRD/$dir/.version"
  fi
}

fetch_source imgui "$IMGUI_VERSION" imgui
fetch_source libjsoncpp "$JSONCPP_VERSION" jsoncpp
fetch_source zlib "$ZLIB_VERSION" zlib
fetch_source libyaml 0.2.5-1 libyaml
fetch_source mbedtls "$MBEDTLS_VERSION" mbedtls
touch "$CACHE/.fetched-$IMGUI_VERSION-$JSONCPP_VERSION-$ZLIB_VERSION-$MBEDTLS_VERSION"

command -v x86_64-w64-mingw32-g++-posix >/dev/null || die "x86_64 mingw-w64 (posix) compiler missing"
command -v i686-w64-mingw32-g++-posix >/dev/null || die "i686 mingw-w64 (posix) compiler missing"
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || die "wine64 missing"
echo "setup: done"
