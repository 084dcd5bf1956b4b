#!/usr/bin/env bash
# Lays out a fresh demo BBS tree under <build>/demo and runs the door on it as
# node 1, informing user 1; then shows what the door left for that user.
set -u
build=${1:-build}
root=$(cd "$build" && pwd)
demo=$root/demo
"$root/mkdemo" "$demo" || exit 1
cd "$demo/node1" || exit 1
echo "The demo caller's screen has six rows, so the door pauses at \"[Hit a key]\":"
echo "press Ctrl-U there to list the nodes, Ctrl-P to send a node a message, any other key to go on."
SBBSNODE=$demo/node1/ "$root/wendlow" 1
code=$?
echo
case $code in
0) what="the request file could not be opened, or the session was ended at a key wait" ;;
1) what="the request file was read to its end" ;;
3) what="a consistency check failed" ;;
*) what="unexpected" ;;
esac
echo "wendlow ended with exit code $code: $what."
msgs=$demo/data/MSGS/0001.MSG
if [ -f "$msgs" ]; then
    echo "It left these short messages for user 1 in data/MSGS/0001.MSG (Ctrl-A shown as ^A):"
    cat -v "$msgs"
fi
exit 0
