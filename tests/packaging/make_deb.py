"""Makes the Debian package of the build, as `cpack -G DEB` in the build
folder does, into $TOLVAR_TEST_PACKAGE (for the tests that check it)."""
import os
import shutil
import subprocess
import sys

build = os.environ["TOLVAR_BUILD_DIR"]
out = os.environ["TOLVAR_TEST_PACKAGE"]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
made = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")],
                      capture_output=True, text=True)
if made.returncode != 0:
    sys.exit(made.stdout + made.stderr)
# What cpack leaves beside the package is not needed.
shutil.rmtree(os.path.join(out, "_CPack_Packages"), ignore_errors=True)
print("\n".join(sorted(os.listdir(out))))
