#!/usr/bin/env bash
# Installs the Debian packages of packages.txt that are not installed yet:
# scripts/setup.sh          what building and running need
# scripts/setup.sh --tests  those and the ones marked "test", for the tests
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

with_tests=0
[[ "${1:-}" == --tests ]] && with_tests=1

missing=()
# After the name: "test" marks a package only the tests need, and a command
# may stand for the package ("npm test command:npm"): a machine whose node
# came from elsewhere has npm without Debian's package, which could not be
# installed beside it.
while read -r name rest; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  kind=
  alternative=
  for word in $rest; do
    case $word in
      test) kind=test ;;
      command:*) alternative=${word#command:} ;;
    esac
  done
  [[ "$kind" == test && $with_tests -eq 0 ]] && continue
  if [[ -n "$alternative" ]] && command -v "$alternative" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$name")
  fi
done < "$here/packages.txt"

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  apt_get=(apt-get -o DPkg::Lock::Timeout=600)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get -o DPkg::Lock::Timeout=600)
else
  echo "setup: these Debian packages are missing and I am not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
