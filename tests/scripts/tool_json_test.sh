#!/usr/bin/env bash
# anitool --json: every command's report, success and failure, against docs/anitool.schema.json.
# Arguments: the anitool binary, the project root.
set -u
[ -x /usr/bin/python3 ] || { echo "python3 is missing"; exit 77; }
/usr/bin/python3 -c "import jsonschema" 2>/dev/null || { echo "python3-jsonschema is missing"; exit 77; }
exec /usr/bin/python3 "$2/tests/scripts/tool_json.py" "$1" "$2/docs/anitool.schema.json"
