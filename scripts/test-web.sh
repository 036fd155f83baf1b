#!/usr/bin/env bash
# The web page's tests: builds the page, then checks the WebAssembly core
# under node and the page in headless Chromium against the native command
# line of BUILD DIR. Prints node's TAP report, whose "# pass N" / "# fail N"
# lines scripts/test.sh counts. scripts/test-web.sh [BUILD DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${1:-$here/build}/orvan
site=$here/build-web/site
"$here/scripts/build-web.sh" "$site" >&2
# The browser driver, at the versions of the lockfile.
(cd "$here/web" && timeout 300 npm ci --no-audit --no-fund --loglevel=error) >&2
cd "$here/web"
# With node's own fetch on, the core's loader would fetch its .wasm file as
# from a web server instead of reading it. The page's tests are bounded by
# their waits, and all of it by the outer timeout.
ORVAN_WEB_SITE=$site ORVAN_NATIVE=$native \
  timeout 600 node --no-experimental-fetch --test --test-reporter=tap test/helpers.test.js test/core.test.js test/page.test.js
