# Shared parts of the whole-run benchmark scripts (sourced, not run).

# /usr/bin/time -v gives the peak memory of a run; the package time provides it.
require_time_tool() {
  if [ ! -x /usr/bin/time ]; then
    echo "Installing the package time (for /usr/bin/time -v)"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends time
  fi
}

# Seconds of a line of the time table of a status file (first number on the first line holding
# the label): phase <file.sta> <label>.
phase() {
  awk -v label="$2" 'index($0, label) {
    for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+(E[-+][0-9]+)?$/) { print $i + 0; exit }
  }' "$1"
}

# The log's estimate of the run's storage: the total of its last storage table (the run's table,
# written after the first solve), turned from the log's 10^6 bytes into the 2^20 bytes of the
# peak memory column: estimate <file.log>.
estimate() {
  awk '/Total estimate:/ { mb = $3 } END { if (mb == "") print "-"; else printf "%.0f\n", mb * 1e6 / 1048576 }' "$1"
}
