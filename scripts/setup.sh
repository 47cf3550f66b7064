#!/usr/bin/env bash
# Installs the Debian 12 packages Quillet needs to build, test and run.
# Run it directly, or let scripts/run.sh and scripts/test.sh call it. When every package is
# already installed it returns at once without touching apt.
set -euo pipefail

QUILLET_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev fonts-nanum
  libspdlog-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  libcurl4-openssl-dev libssl-dev libsqlite3-dev openssl
  # the camera and page recognition, video playback, sample videos, the operator's web server
  libopencv-dev libmpv-dev ffmpeg nginx wrk
  # the recognition service's HTTPS server
  libcpp-httplib-dev
)

# Prints the packages that dpkg does not report as installed.
missing_packages() {
  local package status
  for package in "${QUILLET_PACKAGES[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || echo "$package"
  done
}

can_become_root() {
  [[ "$(id -u)" -eq 0 ]] || command -v sudo >/dev/null 2>&1
}

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
  if [[ "$(id -u)" -eq 0 ]]; then
    "$@"
  else
    sudo "$@"
  fi
}

apt_lists_present() {
  compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null
}

apt_install() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
}

apt_update() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update
}

quillet_setup() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: dpkg-query not found; this script expects Debian 12" >&2
    return 1
  fi
  local missing
  mapfile -t missing < <(missing_packages)
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  if ! can_become_root; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run as root or install sudo to let this script install them" >&2
    return 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  if ! apt_lists_present; then
    apt_update
  fi
  # Stale package lists are the usual reason an install fails: refresh once and retry.
  if ! apt_install "${missing[@]}"; then
    apt_update
    apt_install "${missing[@]}"
  fi
}

# Only act when run, not when sourced for the package list.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  quillet_setup
fi
