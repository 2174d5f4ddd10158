#!/usr/bin/env bash
# Installs what the driven browser tests of study report need: Node.js and
# npm from Debian where they are missing, then puppeteer-core as
# package-lock.json pins it (npm ci, from the npm registry). No browser is
# downloaded: the tests drive Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
