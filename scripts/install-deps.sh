#!/usr/bin/env bash
# Installs every Debian 12 package Vendorquill needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3 curl
  # Qt 6.4: core, network, quick, print support, serial, bluetooth, camera
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qttest qml6-module-qtquick-dialogs
  qt6-serialport-dev qt6-connectivity-dev qt6-multimedia-dev qml6-module-qtmultimedia
  # WebP for product photos and the logo; ZXing-C++ reads and writes barcodes
  qt6-image-formats-plugins libzxing-dev
  qtkeychain-qt6-dev
  fonts-dejavu-core fonts-noto-core
  # storage, crypto, HTTP, archives, devices
  libsqlite3-dev sqlite3 libsodium-dev libcpp-httplib-dev libssl-dev libpq-dev
  libzip-dev libusb-1.0-0-dev libcups2-dev libboost-dev
  # the cloud service sends account mail over SMTP
  libcurl4-openssl-dev
  # the product import's Excel template
  libxlsxwriter-dev
  # the backup tests open our archives with the ordinary ZIP tools and make theirs
  zip unzip
  # the photo tests check our WebP files with libwebp's own checker
  webp
  # services the tests start for real
  postgresql cups cups-client cups-bsd
  # a local SMTP server that the mail tests start and read
  python3-aiosmtpd
  # a private Secret Service for the credential-store tests of sign-in
  dbus-daemon gnome-keyring
  # signing desktop updates (scripts/release-update.sh and the update tests)
  minisign
  # tests and benchmarks; the import tests make and open workbooks with openpyxl
  libgtest-dev libgmock-dev googletest libbenchmark-dev python3-openpyxl
  # compiling the Windows branches on Linux (scripts/check-windows.sh)
  g++-mingw-w64-x86-64-posix
)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All build dependencies are installed."
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
