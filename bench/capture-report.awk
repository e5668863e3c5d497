# The figures table of the capture benchmarks (bench/x11-capture.sh, bench/wayland-capture.sh)
# for one screen size. Input: one line per measured run, "tool start closed end rss_kib
# jpeg_bytes" (times in seconds since the epoch). Variables: size (WxH), w, h, runs, order
# (the tools, space-separated), checkfile (per tool "tool WxH JPEG-kind PSNR" of the warm-up
# run), rival (the tool whose whole run kadrix must beat).

function sort(a, n,   i, j, t) {
  for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
}
function median(a, n) { sort(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function stats(kind, tool,   a, i, n) {
  n = count[tool]
  for (i = 1; i <= n; i++) a[i] = val[kind, tool, i]
  med[kind, tool] = median(a, n); lo[kind, tool] = a[1]; hi[kind, tool] = a[n]
}
{
  n = ++count[$1]
  # The watcher sees the close a little late; no file is closed after its writer exits.
  val["file", $1, n] = (($3 < $4 ? $3 : $4) - $2) * 1000
  val["run", $1, n] = ($4 - $2) * 1000
  val["rss", $1, n] = $5 / 1024
  val["jpeg", $1, n] = $6 / 1024
}
END {
  nt = split(order, tools, " ")
  for (i = 1; i <= nt; i++) { t = tools[i]; stats("file", t); stats("run", t); stats("rss", t); stats("jpeg", t) }
  while ((getline line < checkfile) > 0) { split(line, c, " "); dims[c[1]] = c[2]; kind[c[1]] = c[3]; psnr[c[1]] = c[4] }
  printf "== %s, %d runs per tool ==\n", size, runs
  printf "%-9s %19s %21s %9s %7s %7s %9s %10s %10s %6s\n", "tool", "to file ms (min-max)", "whole ms (min-max)",
         "peak MiB", "xfloor", "x" rival, "JPEG KiB", "size", "JPEG", "PSNR"
  for (i = 1; i <= nt; i++) {
    t = tools[i]
    printf "%-9s %5.1f (%5.1f-%5.1f) %7.1f (%5.1f-%5.1f) %9.1f %7.2f %7.2f %9.0f %10s %10s %6.2f\n", t,
           med["file", t], lo["file", t], hi["file", t], med["run", t], lo["run", t], hi["run", t],
           med["rss", t], med["run", t] / med["run", "floor"], med["run", t] / med["run", rival],
           med["jpeg", t], dims[t], kind[t], psnr[t]
    if (dims[t] != w "x" h) printf "  ! %s wrote a %s picture of the %s screen\n", t, dims[t], size
  }
  if (("file", "floorsync") in med)
    printf "flush to the disk (fdatasync) before the close: floor to file %.1f ms, with the flush %.1f ms: %+.1f ms\n",
      med["file", "floor"], med["file", "floorsync"], med["file", "floorsync"] - med["file", "floor"]
  if (("file", "kadrix") in med) {
    a1 = med["file", "kadrix"]; f = 1.1 * med["run", "floor"]
    a2 = med["run", "kadrix"]; s = med["run", rival]
    r = med["rss", "kadrix"]; lim = (7.5 * w * h) / 1048576 + 12
    printf "kadrix targets at %s:\n", size
    printf "  (a) time to file %.1f ms <= 1.1 x floor whole run %.1f ms = %.1f ms: %s\n", a1, med["run", "floor"], f, a1 <= f ? "PASS" : "MISS"
    printf "      whole run %.1f ms < %s whole run %.1f ms: %s\n", a2, rival, s, a2 < s ? "PASS" : "MISS"
    printf "  (b) peak RSS %.1f MiB <= 7.5 B x %d x %d + 12 MiB = %.1f MiB: %s\n", r, w, h, lim, r <= lim ? "PASS" : "MISS"
  }
}