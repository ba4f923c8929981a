#!/usr/bin/env bash
# Installs every Debian 12 package the service needs to build, run and be tested. Idempotent.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

BUILD_PACKAGES=(
  g++-12 gcc-12 cmake ninja-build ccache mold pkg-config googletest libgtest-dev libgmock-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libnghttp2-dev
  libprotobuf-dev protobuf-compiler libgrpc++-dev protobuf-compiler-grpc
  libsoci-dev libsoci-sqlite3-4.0 libsoci-postgresql4.0 libsoci-mysql4.0 libsqlite3-dev
  libcurl4-openssl-dev libssl-dev libsecp256k1-dev libcrypt-dev libyaml-cpp-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev libhowardhinnant-date-dev libgmp-dev libjemalloc-dev
)
TEST_PACKAGES=(
  postgresql mariadb-server sqlite3 curl nghttp2-client nghttp2-server
  python3-grpcio python3-protobuf python3-botocore wrk
  clang-16 libclang-rt-16-dev clang-format
)

missing=()
for p in "${BUILD_PACKAGES[@]}" ${JOX_WITH_TEST_TOOLS:+"${TEST_PACKAGES[@]}"}; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
