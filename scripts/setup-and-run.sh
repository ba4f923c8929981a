#!/usr/bin/env bash
# Installs, builds, writes a default SQLite configuration under the root directory when none exists,
# and starts the service in the foreground. Root directory: $JOX_MANAGE_ROOT, default /opt/jox_manage.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; fi
scripts/build.sh --target jox_manage

root=${JOX_MANAGE_ROOT:-/opt/jox_manage}
config_dir="$root/app/config"
mkdir -p "$config_dir" "$root/app/env" "$root/logs" "$root/database"
if [ ! -f "$config_dir/config.json" ]; then
  cat >"$config_dir/config.json" <<JSON
{
  "dbConfig": {"db": "$root/database/chain.db", "config": "$config_dir"},
  "chainConfig": {
    "gateway": "",
    "keystore": "$root/app/env/keystore.json",
    "pwdFile": "$root/app/env/passwd",
    "defaultBenchmarkStakeRate": 1,
    "proceedRate": 0.1
  },
  "circuitConfig": {"circuitCloseSleepWindows": 5, "circuitCloseRequiredCount": 3,
                    "circuitOpenThreshold": 5, "breakerName": "jox"},
  "httpCliConfig": {"timeout": 10, "keepAlive": 30},
  "minerPool": {"rpc": "", "p2p": ""}
}
JSON
fi
env_name=${ENV-local}
yaml="$config_dir/application.$env_name.yml"
if [ ! -f "$yaml" ]; then
  secret=$(head -c 48 /dev/urandom | base64 | tr -d '/+=' | head -c 48)
  salt=$(head -c 24 /dev/urandom | base64 | tr -d '/+=' | head -c 24)
  umask 077
  cat >"$yaml" <<YAML
port: ${JOX_PORT:-8888}
salt: "$salt"
tokenSecret: "$secret"
daemonAddress: "127.0.0.1:6007"
orderAssetApi: ""
memoHost: ""
datasource:
  driverName: sqlite3
  database: jox_manage.db
YAML
fi
cd "$root"
exec "$repo/build/jox_manage"
