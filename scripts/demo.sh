#!/usr/bin/env bash
set -euo pipefail
build_dir=$1
shift
"$build_dir/examples/tavrin-demo" "$@"
