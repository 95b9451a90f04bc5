#!/usr/bin/env bash
# Compiles every Windows branch of the code with the MinGW-w64 cross compiler, syntax
# only, so a typo in code that only counter computers run is caught on Linux.
#
# Which files: every source file that holds `_WIN32` (found with grep, so new files are
# picked up without touching this script). A header with such a branch is checked
# through each source file that includes it, or on its own when none does.
#
# Against what:
# - the Windows system headers of MinGW-w64 (windows.h, winspool.h, shellapi.h, ...);
# - this machine's Qt headers. They carry the Linux build's configuration (qconfig.h,
#   qtcore-config.h), but Qt picks the platform from the compiler's own macros: with
#   _WIN32 defined by the compiler, Q_OS_WIN is set and Qt's Windows declarations are
#   the ones read. The defines below are those Qt's CMake package adds on Windows;
#   a self-check makes sure Q_OS_WIN is really seen;
# - the project's own folders, and the few third-party headers that are the same on
#   every system (SQLite, libsodium, cpp-httplib, GoogleTest, Boost, libzip, libusb),
#   through a folder of links so Linux's C library headers stay out of the way.
#
# Not checked: linking, code generated at build time (moc, QML type registration),
# Qt's Windows-only modules and plugins, and anything that only runs on Windows.
# Those need a real Windows build (see the README).
#
# Usage: scripts/check-windows.sh [file ...]   (no files: every file with a _WIN32 branch)
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${VQ_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "check-windows: $CXX is missing; run scripts/install-deps.sh (package g++-mingw-w64-x86-64-posix)." >&2
  exit 1
fi
QT_INCLUDE=$(pkg-config --variable=includedir Qt6Core 2>/dev/null || true)
if [ -z "$QT_INCLUDE" ] || [ ! -d "$QT_INCLUDE/QtCore" ]; then
  echo "check-windows: Qt 6 headers not found (pkg-config Qt6Core); run scripts/install-deps.sh." >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Portable third-party headers, linked one by one so that /usr/include itself (glibc,
# Linux kernel headers) is never on the Windows include path.
mkdir -p "$work/third-party"
for h in sqlite3.h sqlite3ext.h sodium.h sodium httplib.h gtest gmock benchmark boost zip.h zipconf.h \
         libusb-1.0 qt6keychain; do
  for base in /usr/include /usr/include/x86_64-linux-gnu; do
    if [ -e "$base/$h" ]; then
      ln -sfn "$base/$h" "$work/third-party/$h"
      break
    fi
  done
done

source_dirs=(app host cloud tests bench fuzz)
existing_dirs=()
for d in "${source_dirs[@]}"; do
  [ -d "$d" ] && existing_dirs+=("$d")
done

flags=(-std=c++20 -fsyntax-only -Wall -Wno-unused-parameter -Wno-unknown-pragmas
  -DUNICODE -D_UNICODE -DWIN32 -DMINGW_HAS_SECURE_API=1
  -DVQ_API_URL='"http://127.0.0.1:8787"' -DVQ_SOURCE_DIR='"."')
flags+=(-I"$QT_INCLUDE")
for m in "$QT_INCLUDE"/Qt*; do
  flags+=(-I"$m")
done
# Every project folder with headers, as the CMake targets expose them to each other.
while IFS= read -r dir; do
  flags+=(-I"$dir")
done < <(find "${existing_dirs[@]}" -name '*.h' -printf '%h\n' | sort -u)
flags+=(-I"$work/third-party")
# Sources that end with `#include "Name.moc"` get an empty file of that name: moc's
# output is not checked here, only the code around it.
mkdir -p "$work/generated"
while IFS= read -r moc; do
  : >"$work/generated/$moc"
done < <(grep -rhoE '#include "[A-Za-z0-9_]+\.moc"' "${existing_dirs[@]}" | sed -E 's/.*"(.*)"/\1/' | sort -u)
flags+=(-I"$work/generated")

compile() { # file -> prints errors, returns non-zero on any
  "$CXX" "${flags[@]}" -x c++ "$1"
}

# The check is only real if the compiler reads Windows branches with Qt's Windows view,
# and an error inside such a branch fails it.
cat >"$work/sees-windows.cpp" <<'EOF'
#include <QString>
#ifndef Q_OS_WIN
#error "Qt does not see Windows: the check would skip every Qt Windows branch"
#endif
#include <windows.h>
EOF
cat >"$work/error-in-branch.cpp" <<'EOF'
#ifdef _WIN32
int broken() { return notDeclaredAnywhere(); }
#endif
EOF
if ! compile "$work/sees-windows.cpp"; then
  echo "check-windows: self-check failed: Qt's headers are not read as on Windows." >&2
  exit 1
fi
if compile "$work/error-in-branch.cpp" 2>/dev/null; then
  echo "check-windows: self-check failed: an error inside a _WIN32 branch was not reported." >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t branch_files < <(grep -rlw --include='*.cpp' --include='*.h' --include='*.hpp' _WIN32 \
    "${existing_dirs[@]}" | sort)
  files=()
  for f in "${branch_files[@]}"; do
    case "$f" in
      *.cpp) files+=("$f") ;;
      *)
        # A header's branch is compiled where it is used.
        mapfile -t users < <(grep -rlE "#include [\"<]([^\">]*/)?$(basename "$f")[\">]" \
          --include='*.cpp' "${existing_dirs[@]}" || true)
        if [ ${#users[@]} -eq 0 ]; then
          files+=("$f")
        else
          files+=("${users[@]}")
        fi
        ;;
    esac
  done
  mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "check-windows: no file holds a _WIN32 branch."
  exit 0
fi

failed=0
for f in "${files[@]}"; do
  if compile "$f" 2>"$work/errors.txt"; then
    echo "windows ok    $f"
  else
    echo "windows ERROR $f"
    sed 's/^/    /' "$work/errors.txt"
    failed=$((failed + 1))
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "check-windows: $failed of ${#files[@]} file(s) with Windows branches do not compile." >&2
  exit 1
fi
echo "check-windows: ${#files[@]} file(s) with Windows branches compile for Windows."
