#!/usr/bin/env python3
"""Benchmarks of kiromenu's own work against the standard tools doing the
same work on the same data, side by side in one run: packing against
Info-ZIP zip -6, unpacking against Info-ZIP unzip, copy_with_progress against
cp, the support upload of a 20 MB archive through the real progress dialog
(as "Send data til support" makes it after the packing) against curl -T to
the same loopback server, the same over TLS (explicit FTPS, TLS required on
both connections) against a minimal Schannel client under the same Wine
(tools/bench/schannel_upload.cpp; curl --ssl-reqd -T beside it for
reference), and the time to the main menu against a minimal Win32 dialog
program under the same Wine.
Packing, unpacking and the two moves run on as many threads as the program
takes (one per processor, at most 8) and on one thread (file by file, as
the library deflates), so the gain shows; both archives must be the same
byte for byte.
Prints the processor count, median times, their ratios against the
targets, and peak memory against its target.
    bench.py <build dir that runs under this Wine> <work dir> [name ...]
Names (pack, unpack, copy, upload, upload-tls, move, takeback, start) run
only those measurements."""
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import time

RUNS = 5
PEAK_TARGET_KIB = 64 * 1024   # the program's peak working set, any measurement
HERE = os.path.dirname(os.path.abspath(__file__))


def win(path):
    return "Z:" + path.replace("/", "\\")


def run(cmd, cwd=None, ok=(0,)):
    """Wall time in ms and peak resident memory in KiB of one command."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = (time.perf_counter() - start) * 1000
    if proc.returncode not in ok:
        raise SystemExit(f"bench: {' '.join(cmd)} failed ({proc.returncode})")
    return wall, usage.ru_maxrss, out.decode(errors="replace")


def ours(wine, bench, *args):
    """In-process time and peak working set reported by bench.exe."""
    _, _, out = run([wine, bench, *args])
    ms, kib = out.split()[-2:]
    return float(ms), int(kib)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main(build, work, only=()):
    wine = os.environ.get("KIRO_WINE", "/usr/lib/wine/wine")
    bench = win(os.path.join(build, "tools", "bench.exe"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    data = os.path.join(work, "installation")
    subprocess.run([sys.executable, os.path.join(HERE, "make_dataset.py"), data, "100"], check=True)
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(data) for f in fs)
    files = sum(len(fs) for _, _, fs in os.walk(data))
    print(f"data: {files} files, {size / 1048576:.1f} MiB")
    _, _, out = run([wine, bench, "threads"])
    threads = int(out.split()[-1])
    print(f"processors: {os.cpu_count()} on this machine; the program packs and unpacks on {threads} "
          f"thread{'s' if threads != 1 else ''} (one per processor, at most 8)")

    results = []

    def measure(name, target, our_fn, their_fn, one_fn=None, reference=None):
        """Ours (and ours on one thread) and theirs (and a reference tool,
        given as (label, function)), alternately in one run."""
        if only and name.split()[0] not in only:
            return
        o, t, om, tm, o1, om1, r, rm = [], [], [], [], [], [], [], []
        for _ in range(RUNS):
            ms, kib = our_fn()
            o.append(ms); om.append(kib)
            if one_fn:
                ms, kib = one_fn()
                o1.append(ms); om1.append(kib)
            ms, kib = their_fn()
            t.append(ms); tm.append(kib)
            if reference:
                ms, kib = reference[1]()
                r.append(ms); rm.append(kib)
        theirs = statistics.median(t)
        results.append((name, statistics.median(o), theirs, statistics.median(o) / theirs, target, max(om),
                        max(tm)))
        if one_fn:
            results.append(("  the same on one thread", statistics.median(o1), theirs,
                            statistics.median(o1) / theirs, None, max(om1), max(tm)))
        if reference:
            results.append((reference[0], statistics.median(o), statistics.median(r),
                            statistics.median(o) / statistics.median(r), None, max(om), max(rm)))

    ours_zip = os.path.join(work, "ours.zip")
    theirs_zip = os.path.join(work, "theirs.zip")

    def zip_theirs():
        if os.path.exists(theirs_zip):
            os.remove(theirs_zip)
        ms, kib, _ = run(["zip", "-6", "-q", "-r", theirs_zip, "data", "ini", "log"], cwd=data)
        return ms, kib
    one_zip = os.path.join(work, "ours_one_thread.zip")
    measure("pack (pack_matching_files vs zip -6)", 0.65,
            lambda: ours(wine, bench, "pack", win(data), win(ours_zip)), zip_theirs,
            lambda: ours(wine, bench, "-j1", "pack", win(data), win(one_zip)))
    identical = None
    if os.path.exists(one_zip):
        with open(ours_zip, "rb") as a, open(one_zip, "rb") as b:
            identical = a.read() == b.read()
    if not os.path.exists(ours_zip):   # pack not measured: the archive is still needed
        ours(wine, bench, "pack", win(data), win(ours_zip))

    def unpack_ours(*threads):
        target = os.path.join(work, "unpack_ours")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        return ours(wine, bench, *threads, "unpack", win(ours_zip), win(target))

    def unpack_theirs():
        target = os.path.join(work, "unpack_theirs")
        shutil.rmtree(target, ignore_errors=True)
        # 1: warnings only (the entries use backslashes, as the program writes them)
        ms, kib, _ = run(["unzip", "-q", "-o", ours_zip, "-d", target], ok=(0, 1))
        return ms, kib
    measure("unpack (unzip_archive vs unzip)", 1.3, unpack_ours, unpack_theirs, lambda: unpack_ours("-j1"))

    big = os.path.join(work, "big.bin")
    with open(big, "wb") as out:
        for d, _, fs in sorted(os.walk(os.path.join(data, "data"))):
            for f in sorted(fs):
                with open(os.path.join(d, f), "rb") as src:
                    shutil.copyfileobj(src, out)
    measure("copy (copy_with_progress vs cp)", 1.5,
            lambda: ours(wine, bench, "copy", win(big), win(os.path.join(work, "copy_ours.bin"))),
            lambda: run(["cp", big, os.path.join(work, "copy_theirs.bin")])[:2])

    # The support upload: a 20 MB archive, incompressible as a packed one is,
    # sent as the menu sends it, through the progress dialog.
    archive = os.path.join(work, "upload.zip")
    with open(archive, "wb") as f:
        f.write(os.urandom(20 * 1024 * 1024))
    schannel = win(os.path.join(build, "tools", "schannel_upload.exe"))

    ftp_root = os.path.join(work, "ftp")
    os.makedirs(ftp_root)
    port = free_port()
    server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port),
                               "-w", "-d", ftp_root, "-u", "kirodata", "-P", "4monbek"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                time.sleep(0.1)
        measure("upload (sent through the dialog vs curl -T)", 1.5,
                lambda: ours(wine, bench, "send", f"127.0.0.1:{port}", win(archive)),
                lambda: run(["curl", "-s", "-T", archive,
                             f"ftp://kirodata:4monbek@127.0.0.1:{port}/curl.zip"])[:2])
    finally:
        server.terminate()
        server.wait()

    if not only or "upload-tls" in only:
        # Over TLS: a test authority of the run's own, trusted by curl through
        # --cacert and by the program in the prefix for each run (bench.exe).
        tls = os.path.join(work, "tls")
        os.makedirs(tls)
        openssl = ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                   "-subj", f"/O=KIRO test/CN=bench authority {os.getpid()}",
                   "-addext", "basicConstraints=critical,CA:TRUE",
                   "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                   "-keyout", os.path.join(tls, "ca.key"), "-out", os.path.join(tls, "ca.pem")]
        subprocess.run(openssl, check=True, capture_output=True)
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes",
                        "-subj", "/O=KIRO test/CN=127.0.0.1",
                        "-keyout", os.path.join(tls, "server.key"), "-out", os.path.join(tls, "server.csr")],
                       check=True, capture_output=True)
        with open(os.path.join(tls, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:127.0.0.1,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        subprocess.run(["openssl", "x509", "-req", "-in", os.path.join(tls, "server.csr"),
                        "-CA", os.path.join(tls, "ca.pem"), "-CAkey", os.path.join(tls, "ca.key"),
                        "-set_serial", str(os.getpid()), "-days", "2", "-sha256",
                        "-extfile", os.path.join(tls, "server.ext"), "-out", os.path.join(tls, "server.pem")],
                       check=True, capture_output=True)
        tls_root = os.path.join(work, "ftps")
        os.makedirs(tls_root)
        port_file = os.path.join(tls, "port")
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "ftps_server.py"), tls_root,
                                   "--cert", os.path.join(tls, "server.pem"),
                                   "--key", os.path.join(tls, "server.key"),
                                   port_file, os.path.join(tls, "heard")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(150):
                if os.path.exists(port_file):
                    break
                time.sleep(0.1)
            with open(port_file) as f:
                tls_port = int(f.read())
            measure("upload-tls (over TLS vs minimal Schannel)", 1.5,
                    lambda: ours(wine, bench, "send", f"127.0.0.1:{tls_port}", win(archive),
                                 win(os.path.join(tls, "ca.pem"))),
                    lambda: ours(wine, schannel, "127.0.0.1", str(tls_port), "kirodata", "4monbek",
                                 win(archive), "schannel.zip"),
                    reference=("  the same vs curl --ssl-reqd -T",
                               lambda: run(["curl", "-s", "--ssl-reqd", "--cacert", os.path.join(tls, "ca.pem"),
                                            "-T", archive,
                                            f"ftp://kirodata:4monbek@127.0.0.1:{tls_port}/curl.zip"])[:2]))
        finally:
            server.terminate()
            server.wait()

    # The moves: drive E: of the prefix is a removable drive over build/drives/e,
    # here a tmpfs with room for the whole set on one disk.
    stick = os.path.join(build, "drives", "e")
    os.makedirs(stick, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m", "tmpfs", stick], check=True)
    try:
        config = "[global]\r\ninsnr=7\r\nversion=10327\r\nskemal\xe5st={}\r\nsuperkiro=nej\r\nflytdrev=e:\r\n"
        with open(os.path.join(data, "ini", "kiro.ini"), "wb") as f:
            f.write(config.format("nej").encode("cp1252"))
        by_hand = os.path.join(work, "by_hand.zip")
        volume = os.path.join(stick, "KIRO-Flyt7", "Data.z01")

        def move_theirs():
            if os.path.exists(by_hand):
                os.remove(by_hand)
            ms1, kib1, _ = run(["zip", "-6", "-q", "-r", by_hand, "data", "ini"], cwd=data)
            ms2, kib2, _ = run(["cp", by_hand, os.path.join(stick, "by_hand.zip")])
            return ms1 + ms2, max(kib1, kib2)
        measure("move out (whole move vs zip -6 + cp)", 0.75,
                lambda: ours(wine, bench, "moveout", win(data)), move_theirs,
                lambda: ours(wine, bench, "-j1", "moveout", win(data)))
        if not os.path.exists(volume):   # the move out not measured: the set is still needed
            ours(wine, bench, "moveout", win(data))

        target = os.path.join(work, "takeback")

        def takeback_ours(*threads):
            os.makedirs(os.path.join(target, "ini"), exist_ok=True)
            with open(os.path.join(target, "ini", "kiro.ini"), "wb") as f:
                f.write(config.format("ja").encode("cp1252"))
            return ours(wine, bench, *threads, "takeback", win(target))

        def takeback_theirs():
            by_hand_target = os.path.join(work, "takeback_by_hand")
            shutil.rmtree(by_hand_target, ignore_errors=True)
            os.makedirs(by_hand_target)
            copied = os.path.join(by_hand_target, "Data.zip")
            ms1, kib1, _ = run(["cp", volume, copied])
            ms2, kib2, _ = run(["unzip", "-q", "-o", copied, "-d", by_hand_target], ok=(0, 1))
            return ms1 + ms2, max(kib1, kib2)
        measure("takeback (whole move vs cp + unzip)", 0.9, takeback_ours, takeback_theirs,
                lambda: takeback_ours("-j1"))
    finally:
        subprocess.run(["umount", stick])

    program = os.path.join(work, "program")
    os.makedirs(os.path.join(program, "ini"))
    shutil.copy(os.path.join(build, "kiromenu.exe"), program)
    with open(os.path.join(program, "ini", "kiro.ini"), "wb") as f:
        f.write("[global]\r\ninsnr=7\r\nversion=10327\r\nflytdrev=e:\r\n".encode("cp1252"))
    measure("start (kiromenu.exe vs minimal dialog)", 1.3,
            lambda: ours(wine, bench, "start", win(os.path.join(program, "kiromenu.exe")), "KIRO-skema"),
            lambda: ours(wine, bench, "start", win(os.path.join(build, "tools", "minimal_dialog.exe")),
                         "Minimal"))

    print()
    print(f"{'measurement':42} {'ours ms':>9} {'theirs ms':>9} {'ratio':>6} {'target':>6}  "
          f"{'peak KiB ours/theirs':>22}")
    for name, o, t, ratio, target, om, tm in results:
        if target is None:
            print(f"{name:42} {o:9.1f} {t:9.1f} {ratio:6.2f} {'':>6}  {om:>10}/{tm:<10}")
            continue
        verdict = "ok" if ratio <= target else "MISSED"
        print(f"{name:42} {o:9.1f} {t:9.1f} {ratio:6.2f} {target:6.2f}  {om:>10}/{tm:<10} {verdict}")
    if results:
        peak = max(r[5] for r in results)
        print(f"\npeak working set of the program: {peak} KiB, target {PEAK_TARGET_KIB} KiB "
              f"{'ok' if peak <= PEAK_TARGET_KIB else 'MISSED'}")
    if identical is not None:
        print(f"archive packed on {threads} threads and on one: {'identical' if identical else 'DIFFERENT'}")
    print(f"\nmedian of {RUNS} runs each, ours and theirs alternately; ours = time inside the Windows program "
          "under Wine, theirs = the Linux tool's wall time (start: both under Wine)")
    return 0 if identical is not False else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
