#!/usr/bin/env bash
# The probe and the fetch against hosts that only network namespaces can give:
# one host that answers, one that never does (it has no route back). The tests run
# inside a client namespace of their own, so the machine's own network is left as
# it is. Skips with a message where namespaces cannot be made.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tests="${ZELNAR_ONLINE_TESTS:-$root/build/online/online_tests}"
if [ ! -x "$tests" ]; then
  echo "online-netns: skipped: $tests is not built"
  exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null; then
  echo "online-netns: skipped: needs root and iproute2 to make network namespaces"
  exit 0
fi

tag="zonl$$"
client="${tag}c" answering="${tag}a" silent="${tag}s"
cleanup() {
  for ns in "$client" "$answering" "$silent"; do ip netns del "$ns" 2>/dev/null; done
}
trap cleanup EXIT

if ! ip netns add "$client" 2>/dev/null; then
  echo "online-netns: skipped: network namespaces are not available here"
  exit 0
fi
set -e
ip netns add "$answering"
ip netns add "$silent"

# client <-> answering: an ordinary /24 on both ends.
ip link add "${tag}ca" netns "$client" type veth peer name "${tag}ac" netns "$answering"
ip -n "$client" addr add 10.213.1.1/24 dev "${tag}ca"
ip -n "$answering" addr add 10.213.1.2/24 dev "${tag}ac"

# client <-> silent: the silent end holds a /32 and no routes, so it receives the
# echo and the SYN but cannot send anything back. A fixed neighbour entry spares
# the client its address resolution, which the silent end could not answer either.
ip link add "${tag}cs" netns "$client" type veth peer name "${tag}sc" netns "$silent"
ip -n "$client" addr add 10.213.2.1/24 dev "${tag}cs"
ip -n "$silent" addr add 10.213.2.2/32 dev "${tag}sc"
silent_mac=$(ip -n "$silent" -o link show "${tag}sc" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')

for ns in "$client" "$answering" "$silent"; do ip -n "$ns" link set lo up; done
ip -n "$client" link set "${tag}ca" up
ip -n "$client" link set "${tag}cs" up
ip -n "$answering" link set "${tag}ac" up
ip -n "$silent" link set "${tag}sc" up
ip -n "$client" neigh replace 10.213.2.2 lladdr "$silent_mac" dev "${tag}cs" nud permanent
set +e

ip netns exec "$client" env ZELNAR_NETNS_ANSWERING=10.213.1.2 ZELNAR_NETNS_SILENT=10.213.2.2 \
  "$tests" --gtest_filter='NetnsTest.*' --gtest_brief=1
status=$?
echo "online-netns: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
