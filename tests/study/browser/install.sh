#!/bin/sh
# Installs the node packages the driven browser tests of study report need:
# puppeteer-core as package-lock.json pins it (npm ci, from the npm
# registry). No browser is downloaded: the tests drive Debian's chromium.
# Node.js and npm themselves come from ./setup (its group browser), which
# runs this.
set -eu
cd "$(dirname "$0")"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
