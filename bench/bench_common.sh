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

# Largest difference of the last displacement field of two runs over the largest displacement:
# displacement_difference <output folder> <output folder> (the runs' <job>-out folders).
displacement_difference() {
  /usr/bin/python3 - "$1" "$2" <<'PYEOF'
import glob, sys
import vtk
from vtk.util.numpy_support import vtk_to_numpy
def last(folder):
    files = sorted(glob.glob(folder + "/*-*-*.vtu"), key=lambda f: [int(x) for x in f[:-4].split("-")[-2:]])
    r = vtk.vtkXMLUnstructuredGridReader()
    r.SetFileName(files[-1])
    r.Update()
    return vtk_to_numpy(r.GetOutput().GetPointData().GetArray("Displacement"))
a, b = last(sys.argv[1]), last(sys.argv[2])
print("%.2e (largest displacement %.6e m)" % (abs(a - b).max() / abs(a).max(), abs(a).max()))
PYEOF
}
