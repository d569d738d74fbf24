# Sourced by run.sh and test.sh once the packages are installed, with `root` set to the
# repository and `self` to the calling script. Started through sudo, the script goes on as the
# user who called sudo: the build, the tests and the window never run as root for them. Only
# a real root login (no sudo) builds and runs as root.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user_id=$(id -u "$SUDO_USER")
  if ! runuser -u "$SUDO_USER" -- test -w "$root"; then
    echo "$(basename "$self"): $root is not writable by $SUDO_USER; run 'bash $self' as the owner of the checkout" >&2
    exit 1
  fi
  # A build folder an earlier run made as root goes back to the user.
  build_dir="${LUMIVANE_BUILD_DIR:-$root/build}"
  if [ -d "$build_dir" ] && [ "$(stat -c %u "$build_dir")" != "$user_id" ]; then
    chown -R "$SUDO_USER": "$build_dir"
  fi
  # sudo dropped the session's runtime folder and bus; the user's own are found again.
  if [ -d "/run/user/$user_id" ]; then
    export XDG_RUNTIME_DIR="/run/user/$user_id"
    [ -S "$XDG_RUNTIME_DIR/bus" ] && export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  fi
  echo "$(basename "$self"): started with sudo: going on as $SUDO_USER" >&2
  exec runuser -u "$SUDO_USER" -- bash "$self" "$@"
fi
