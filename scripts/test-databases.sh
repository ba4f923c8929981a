#!/usr/bin/env bash
# Starts PostgreSQL 15 and MariaDB on loopback with a test database and user, for the database test suite.
# Prints the environment the tests read (eval "$(scripts/test-databases.sh)").
set -euo pipefail

PG_DSN="host=127.0.0.1 port=5432 dbname=jox_test user=jox password=jox_pw"
MY_DSN="host=127.0.0.1 port=3306 db=jox_test user=jox password=jox_pw"

start_postgres() {
  local version
  version=$(ls /usr/lib/postgresql | sort -V | tail -1)
  if ! pg_lsclusters -h 2>/dev/null | grep -q "^$version main"; then
    pg_createcluster "$version" main >/dev/null
  fi
  pg_ctlcluster "$version" main status >/dev/null 2>&1 || pg_ctlcluster "$version" main start
  runuser -u postgres -- psql -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'jox') THEN
    CREATE ROLE jox LOGIN PASSWORD 'jox_pw' CREATEDB;
  END IF;
END $$;
SQL
  runuser -u postgres -- psql -tAc "SELECT 1 FROM pg_database WHERE datname='jox_test'" | grep -q 1 ||
    runuser -u postgres -- psql -q -c "CREATE DATABASE jox_test OWNER jox" >/dev/null
}

start_mariadb() {
  if ! mariadb-admin ping >/dev/null 2>&1; then
    /etc/init.d/mariadb start >/dev/null
  fi
  mariadb -e "CREATE DATABASE IF NOT EXISTS jox_test CHARACTER SET utf8mb4;
    CREATE USER IF NOT EXISTS 'jox'@'localhost' IDENTIFIED BY 'jox_pw';
    CREATE USER IF NOT EXISTS 'jox'@'127.0.0.1' IDENTIFIED BY 'jox_pw';
    GRANT ALL ON jox_test.* TO 'jox'@'localhost'; GRANT ALL ON jox_test.* TO 'jox'@'127.0.0.1';
    GRANT ALL ON \`jox\\_test\\_%\`.* TO 'jox'@'localhost'; GRANT ALL ON \`jox\\_test\\_%\`.* TO 'jox'@'127.0.0.1';
    FLUSH PRIVILEGES;"
}

start_postgres >&2
start_mariadb >&2
echo "export JOX_TEST_POSTGRES='$PG_DSN'"
echo "export JOX_TEST_MYSQL='$MY_DSN'"
