#!/usr/bin/env bash
# Serves the built page on 127.0.0.1 with the headers that allow threads.
# scripts/serve-web.sh [DIR [PORT [--no-isolation]]]  (DIR default
# build-web/site, built first when it is missing; PORT default 8000)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
site=${1:-$here/build-web/site}
[[ -f "$site/index.html" ]] || "$here/scripts/build-web.sh" "$site"
exec node "$here/web/serve.js" "$site" "${2:-8000}" "${3:-}"
