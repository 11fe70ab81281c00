#!/usr/bin/python3
"""Build-level checks of the request-signature salt setting.

configure-fails SRC VALUE REGEX
    A configure of the whole project with SARNOVI_SIG_SALT=VALUE must fail
    with a message matching REGEX, and the message must not show VALUE.
release-has-no-dev-salt SRC CXX CC DEV_SALT [DEV_SO]
    Builds the release shared object with a real (test) salt and checks that
    no 6-byte piece of the development default salt occurs anywhere in it:
    neither as a string (what `strings` would show) nor split across the
    immediate operands of instructions. DEV_SO, a shared object built with
    the development default, is the positive control: the same search must
    find the default there, or the search proves nothing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

OFF = ["-DSARNOVI_BUILD_TESTS=OFF", "-DSARNOVI_BUILD_BENCH=OFF", "-DSARNOVI_BUILD_TOOLS=OFF",
       "-DSARNOVI_BUILD_JAVA=OFF"]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def pieces(salt, k=6):
    return {salt[i:i + k].encode() for i in range(len(salt) - k + 1)}


def found(path, salt):
    data = open(path, "rb").read()
    strings = run(["strings", "-a", "-n", "6", path]).stdout
    hits = sorted(p.decode() for p in pieces(salt) if p in data)
    return hits, salt in strings


def configure_fails(src, value, regex):
    with tempfile.TemporaryDirectory() as b:
        r = run(["cmake", "-S", src, "-B", b, "-G", "Ninja", "-DSARNOVI_SIG_SALT=" + value] + OFF)
    out = r.stdout
    if r.returncode == 0:
        print("configure with a bad salt succeeded:\n" + out)
        return 1
    if not re.search(regex, out):
        print("configure failed without the expected message /%s/:\n%s" % (regex, out))
        return 1
    if value and value in out:
        print("the configure output shows the rejected value")
        return 1
    print("configure refused the salt: " + re.search(regex, out).group(0))
    return 0


def release_has_no_dev_salt(src, cxx, cc, dev_salt, dev_so=None):
    real = "Rq7-Zt4pW9xK2mV8bN3cJ6hF1gY5dL0"  # 31 bytes, for this check only
    assert len(real) == 31 and not pieces(real) & pieces(dev_salt)
    b = tempfile.mkdtemp(prefix="sarnovi-salt-")
    try:
        r = run(["cmake", "-S", src, "-B", b, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_CXX_COMPILER=" + cxx, "-DCMAKE_C_COMPILER=" + cc,
                 "-DSARNOVI_SIG_SALT=" + real] + OFF)
        if r.returncode != 0:
            print(r.stdout)
            return 1
        r = run(["cmake", "--build", b, "-j2", "--target", "SarnoviClient"])
        if r.returncode != 0:
            print(r.stdout[-4000:])
            return 1
        so = os.path.join(b, "jni", "libSarnoviClient.so")
        hits, in_strings = found(so, dev_salt)
        print("release .so with a real salt: %d pieces of the development salt, in strings: %s"
              % (len(hits), in_strings))
        status = 0
        if hits or in_strings:
            print("development salt pieces found: %s" % hits)
            status = 1
        if dev_so:
            dev_hits, dev_strings = found(dev_so, dev_salt)
            print("control .so with the development salt: %d of %d pieces found, in strings: %s"
                  % (len(dev_hits), len(pieces(dev_salt)), dev_strings))
            if not dev_hits:
                print("the search finds nothing even where the development salt is built in")
                status = 1
        return status
    finally:
        shutil.rmtree(b, ignore_errors=True)


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "configure-fails":
        sys.exit(configure_fails(*args))
    if mode == "release-has-no-dev-salt":
        sys.exit(release_has_no_dev_salt(*args))
    sys.exit("unknown mode " + mode)
