// The report page's one script, inline: hover, isolate, sort, log axes,
// zoom. The page shows everything without it; it redraws the charts from
// the rows the page keeps (data-rows, data-x, data-y). It reaches for
// nothing outside the page, and the page's Content-Security-Policy allows
// it alone, by its hash.
#include "study/report/page_script.h"

#include "study/report/sha256.h"

namespace study {

namespace {

// Holds the browser script of the report page, strips it once for embedding, and derives the
// policy hash from those same stripped bytes. In the script, each Chart call parses one svg's kept
// rows into items, and draw() fits the axes to the shown items, or to the zoomed view, and stores
// every item's pixel positions. Hovering searches those stored positions for the nearest within 20
// chart units, so a change of filter, log axis or zoom must go through draw() first. Each chart
// has its own view, while the isolated case is shared by all charts, the legend and the table
// rows.
constexpr std::string_view script_source = R"js(
// The report page's script: hover, isolate, sort, log axes, zoom. The page
// is whole without it; it redraws the charts from the kept rows on the page.
(() => {
const { min, max, abs, floor, ceil, log10, round } = Math, $$ = (q, r = document) => [...r.querySelectorAll(q)];
const NS = 'http://www.w3.org/2000/svg', MAX = Number.MAX_VALUE, MIN = 2.2250738585072014e-308;
const num = t => +String(t).replace(/[dD]/, 'e');
const g6 = v => String(Number(v.toPrecision(6)));
const tip = document.querySelector('[data-role=tooltip]');
let isolated = null;

// Axes as the page draws them: round steps on a linear axis, powers of ten on a log one.
function linAxis(lo, hi, n, exact) {
  if (!(hi > lo)) { const w = lo === 0 ? 1 : abs(lo) * 0.1; lo = max(lo - w, -MAX); hi = min(hi + w, MAX); }
  const raw = min(max((hi / 2 - lo / 2) / n * 2, MIN), MAX / 10);
  let e = floor(log10(raw)), m = raw / 10 ** e;
  if (m <= 1 + 1e-9) m = 1; else if (m <= 2 + 1e-9) m = 2; else if (m <= 5 + 1e-9) m = 5; else { m = 1; e++; }
  const at = k => e >= 0 ? k * m * 10 ** e : e >= -22 ? k * m / 10 ** -e : k * m * 10 ** e;
  const step = at(1), a = floor(lo / step + 1e-9), b = ceil(hi / step - 1e-9);
  let L = exact ? lo : at(a), H = exact ? hi : at(b);
  if (!isFinite(L)) L = lo; if (!isFinite(H)) H = hi;
  const ticks = [];
  for (let k = a; k <= b; k++) { const t = at(k); if (isFinite(t) && t >= L && t <= H) ticks.push(t); }
  return { log: false, lo: L, hi: H, step, dec: max(0, -e), ticks };
}
function logAxis(lo, hi, exact) {
  const d0 = max(-323, min(307, floor(log10(lo) + 1e-9)));
  let d1 = max(-323, min(308, ceil(log10(hi) - 1e-9)));
  if (d1 <= d0) d1 = d0 + 1;
  const n = d1 - d0, every = n <= 10 ? 1 : linAxis(0, n / 10 * 2, 2).step;
  const a = floor(d0 / every) * every, b = min(308, ceil(d1 / every) * every);
  const L = exact ? lo : 10 ** a, H = exact ? hi : 10 ** b, ticks = [];
  for (let d = a; d <= b; d += every) for (const f of n > 3 ? [1] : [1, 2, 5]) {
    const t = f * 10 ** d; if (t >= L * (1 - 1e-12) && t <= H * (1 + 1e-12)) ticks.push(t);
  }
  return { log: true, lo: L, hi: H, ticks };
}
const label = (v, ax) => ax.log || ax.dec > 9 || abs(v) >= 1e9 ? g6(v)
  : abs(v) < ax.step * 1e-6 ? '0' : v.toFixed(ax.dec);
const share = (ax, v) => {
  let lo = ax.lo, hi = ax.hi;
  if (ax.log) { v = log10(v); lo = log10(lo); hi = log10(hi); }
  return hi > lo ? (v / 4 - lo / 4) / (hi / 4 - lo / 4) : 0;
};
const unshare = (ax, s) => ax.log ? 10 ** ((1 - s) * log10(ax.lo) + s * log10(ax.hi)) : (1 - s) * ax.lo + s * ax.hi;
// A coordinate as the page writes it: tenths of a pixel, held to a few screens around the chart.
const px = v => isFinite(v) ? String(round(max(-1e5, min(1e5, v)) * 10) / 10) : '0';
const set = (e, attrs) => { for (const k in attrs) e.setAttribute(k, attrs[k]); return e; };
const el = (name, attrs, text) => {
  const e = set(document.createElementNS(NS, name), attrs);
  if (text !== undefined) e.textContent = text;
  return e;
};

function isolate(c) {
  isolated = isolated === c ? null : c;
  for (const e of $$('[data-case]')) {
    e.classList.toggle('dim', isolated !== null && e.dataset.case !== isolated);
  }
}

function Chart(svg) {
  const [L, T, W, H] = svg.dataset.plot.split(' ').map(Number), curves = svg.dataset.role === 'curves';
  const log = { x: svg.dataset.log.includes('x'), y: svg.dataset.log.includes('y') };
  const show = { failed: true, partial: curves };
  const ticks = svg.querySelector('.ticks'), line = svg.querySelector('.line');
  let view = null, axes = null, hot = null;
  const items = $$(curves ? 'g.curve' : 'g.point', svg).map(g => {
    const it = { g, c: g.dataset.case, failed: 'failed' in g.dataset, partial: g.dataset.state === 'partial', x: [], y: [], t: [] };
    if (curves) {
      const f = g.dataset.rows.split(' ');
      let row = 0;
      for (let i = 0; i + 2 < f.length; i += 3) {
        row += +f[i]; it.x.push(num(f[i + 1])); it.y.push(num(f[i + 2]));
        it.t.push('row ' + row + ': first ' + f[i + 1] + ', second ' + f[i + 2]);
      }
      it.kind = +g.dataset.marker || 0; it.path = g.querySelector('path'); it.marks = g.querySelector('.marks'); it.end = g.querySelector('.end');
      it.head = g.dataset.case + ' (value ' + g.dataset.value + ', ' + g.dataset.state + ')';
    } else {
      it.x.push(num(g.dataset.x)); it.y.push(num(g.dataset.y));
      it.t.push(g.dataset.y + ' (' + g.dataset.where + ')');
      it.dot = g.querySelector('circle');
      it.head = g.dataset.case + ' (value ' + g.dataset.x + ', ' + g.dataset.state + ')';
    }
    return it;
  });
  const shown = it => (show.failed || !it.failed) && (show.partial || !it.partial);

  // The controls, before the chart.
  const bar = document.createElement('div');
  bar.className = 'controls';
  const box = (text, on, change) => {
    const l = document.createElement('label'), i = document.createElement('input');
    i.type = 'checkbox'; i.checked = on; i.addEventListener('change', () => change(i));
    l.append(i, ' ' + text); bar.append(l); return i;
  };
  if (items.some(it => it.failed)) box('failed cases', true, i => { show.failed = i.checked; draw(); });
  if (items.some(it => it.partial)) box('partial cases', show.partial, i => { show.partial = i.checked; draw(); });
  const logBox = {}, why = {};
  for (const a of ['x', 'y']) {
    logBox[a] = box('log ' + a, log[a], i => { log[a] = i.checked; view = null; draw(); });
    why[a] = document.createElement('span'); why[a].className = 'why'; bar.append(why[a]);
  }
  svg.before(bar);

  function draw() {
    const on = items.filter(shown), r = { x: [Infinity, -Infinity, true], y: [Infinity, -Infinity, true] };
    for (const it of on) for (const a of ['x', 'y']) for (const v of it[a]) {
      const q = r[a]; if (v < q[0]) q[0] = v; if (v > q[1]) q[1] = v; if (!(v > 0)) q[2] = false;
    }
    axes = {};
    for (const a of ['x', 'y']) {
      const q = r[a], ok = q[0] <= q[1] && q[2];
      why[a].textContent = ok ? '' : '(log ' + a + ': not every shown value is positive)';
      if (!ok) log[a] = logBox[a].checked = false;
      logBox[a].disabled = !ok;
      const [lo, hi] = view ? view[a] : q[0] <= q[1] ? q : [0, 0];
      axes[a] = log[a] ? logAxis(lo, hi, !!view) : linAxis(lo, hi, a === 'x' ? 10 : H / 50, !!view);
    }
    svg.dataset.log = (log.x ? 'x' : '') + (log.y ? 'y' : '');
    const X = v => L + share(axes.x, v) * W, Y = v => T + H - share(axes.y, v) * H;
    ticks.textContent = '';
    for (const t of axes.x.ticks) {
      const p = px(X(t));
      ticks.append(el('line', { class: 'grid', x1: p, y1: T, x2: p, y2: T + H }),
        el('text', { x: p, y: T + H + 18, 'text-anchor': 'middle' }, label(t, axes.x)));
    }
    for (const t of axes.y.ticks) {
      const p = px(Y(t));
      ticks.append(el('line', { class: 'grid', x1: L, y1: p, x2: L + W, y2: p }),
        el('text', { x: L - 6, y: p, 'text-anchor': 'end', 'dominant-baseline': 'middle' }, label(t, axes.y)));
    }
    const ln = [];
    items.forEach((it, n) => {
      it.on = shown(it);
      it.g.style.display = it.on ? 'inline' : 'none';
      it.px = it.x.map(X); it.py = it.y.map(Y);
      if (!it.on) return;
      if (it.dot) { set(it.dot, { cx: px(it.px[0]), cy: px(it.py[0]) }); ln.push([it.x[0], it.px[0], it.py[0]]); return; }
      let d = '';
      it.px.forEach((x, i) => { d += (i ? 'L' : 'M') + px(x) + ',' + px(it.py[i]); });
      it.path.setAttribute('d', d);
      const k = it.px.length - 1;
      if (it.marks) {
        it.marks.textContent = '';
        for (let m = 0; m < 7; m++) {
          const i = floor((m + 0.5 + 0.37 * (n % 3)) / 8 * k), h = 'M' + px(it.px[i]) + ',' + px(it.py[i]);
          it.marks.append(el('path', { d: h + ['', 'm0,-3.5a3.5,3.5 0 1,0 0.1,0z', 'm-3.2,-3.2h6.4v6.4h-6.4z', 'm0,-4.2l3.8,6.6h-7.6z', 'm0,-4.5l4.5,4.5l-4.5,4.5l-4.5,-4.5z'][it.kind] }));
        }
      }
      if (it.end) it.end.setAttribute('d', 'M' + px(it.px[k] - 4) + ',' + px(it.py[k] - 4) + 'l8,8m-8,0l8,-8');
    });
    if (line) line.setAttribute('d', ln.sort((a, b) => a[0] - b[0]).map((p, i) => (i ? 'L' : 'M') + px(p[1]) + ',' + px(p[2])).join(''));
  }

  // The pointer in the chart's own coordinates.
  const at = e => {
    const b = svg.getBoundingClientRect(), s = svg.viewBox.baseVal.width / b.width;
    return [(e.clientX - b.left) * s, (e.clientY - b.top) * s];
  };
  const inside = p => p[0] >= L && p[0] <= L + W && p[1] >= T && p[1] <= T + H;
  function nearest(p) {
    let best = null, far = 400;
    for (const it of items) {
      if (!it.on) continue;
      for (let i = 0; i < it.px.length; i++) {
        const dx = it.px[i] - p[0], dy = it.py[i] - p[1], d = dx * dx + dy * dy;
        if (d < far) { far = d; best = [it, i]; }
      }
    }
    return best;
  }
  function hover(e) {
    const p = at(e), near = inside(p) ? nearest(p) : null;
    if (hot && (!near || near[0] !== hot)) hot.g.classList.remove('hot');
    hot = near ? near[0] : null;
    if (!near) { tip.hidden = true; return; }
    hot.g.classList.add('hot');
    tip.textContent = hot.head + '\n' + hot.t[near[1]];
    tip.hidden = false;
    tip.style.left = (e.pageX + 14) + 'px';
    tip.style.top = (e.pageY + 14) + 'px';
  }

  // Drag to zoom, double-click to return; a click without a drag isolates the case under the pointer.
  let down = null, band = null;
  svg.addEventListener('mousedown', e => {
    const p = at(e);
    if (!e.button && inside(p)) { down = p; e.preventDefault(); }
  });
  svg.addEventListener('mousemove', e => {
    hover(e);
    if (!down) return;
    const p = at(e);
    if (!band) { band = el('rect', { class: 'zoom' }); svg.append(band); }
    const r = { x: min(p[0], down[0]), y: min(p[1], down[1]), width: abs(p[0] - down[0]), height: abs(p[1] - down[1]) };
    set(band, r);
  });
  svg.addEventListener('mouseleave', () => { tip.hidden = true; });
  window.addEventListener('mouseup', e => {
    if (!down) return;
    const p = at(e), a = down;
    down = null;
    if (band) { band.remove(); band = null; }
    if (abs(p[0] - a[0]) > 4 && abs(p[1] - a[1]) > 4) {
      const sx = q => (min(max(q, L), L + W) - L) / W, sy = q => (T + H - min(max(q, T), T + H)) / H;
      const x = [unshare(axes.x, sx(min(p[0], a[0]))), unshare(axes.x, sx(max(p[0], a[0])))];
      const y = [unshare(axes.y, sy(max(p[1], a[1]))), unshare(axes.y, sy(min(p[1], a[1])))];
      if (x[1] > x[0] && y[1] > y[0]) { view = { x, y }; draw(); }
    } else if (hot) {
      isolate(hot.c);
    }
  });
  svg.addEventListener('dblclick', () => { view = null; draw(); });
  draw();
}

for (const svg of $$('svg.chart[data-plot]')) Chart(svg);
for (const e of $$('[data-role=legend] [data-case], tr[data-case]')) {
  e.addEventListener('click', ev => { if (!ev.target.closest('a')) isolate(e.dataset.case); });
}

// The table sorts by a column on a click of its header; a second click turns the order.
const table = document.querySelector('table.cases');
if (table) $$('th', table).forEach((th, col) => {
  th.addEventListener('click', () => {
    const up = th.getAttribute('aria-sort') !== 'ascending', body = table.tBodies[0];
    for (const o of $$('th', table)) o.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
    const key = tr => tr.cells[col].textContent.trim();
    const rows = [...body.rows].sort((a, b) => {
      const p = key(a), q = key(b), m = parseFloat(p), n = parseFloat(q);
      const c = isNaN(m) || isNaN(n) ? p.localeCompare(q) : m - n;
      return up ? c : -c;
    });
    body.append(...rows);
  });
});
})();
)js";

// The source as the page holds it: without indentation, blank lines and
// whole-line comments, which no line of it needs.
std::string compacted(std::string_view source) {
    // Works through the source line by line, taking each line off the front of the view and
    // copying only the kept ones. For example, "  a;", an empty line, "  // b" and "c" come out as
    // "a;" and "c", each with a line end. It knows nothing of JavaScript syntax: a string or
    // template literal running over several lines would lose its leading blanks, its empty lines
    // and any line beginning with two slashes. Literals in the script therefore have to stay on
    // one line.
    std::string out;
    while (!source.empty()) {
        // This finds real line ends only. The \n written inside the script's own strings, as in
        // the tooltip text, is a backslash and an n here, because the raw literal leaves escapes
        // alone, so such a line isn't cut in two.
        const std::size_t end = source.find('\n');
        // When no line end is left, end is npos and substr gives the whole remainder, so a last
        // line without a line end is still handled.
        std::string_view line = source.substr(0, end);
        // The step goes past the line end as well, so every pass shortens the source by at least
        // one character, even on an empty line, and the loop ends. Without a line end the whole
        // rest is removed, since npos + 1 would wrap round to 0 and remove nothing. Moving the
        // source on before the line is examined lets the continue below skip a line without
        // repeating it. The line stays valid, as both views point into the same unchanged
        // characters.
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // The test comes after the blanks are gone, so an indented comment is dropped like one at
        // the margin, and a line of blanks alone counts as empty. Only the start of the line
        // decides: the two slashes in the middle of the NS line, inside its address string, leave
        // that line whole, and a comment after code on the same line would stay in the page. Tabs
        // aren't stripped, so a comment indented with a tab would be kept too. Block comments
        // aren't recognised at all.
        if (line.empty() || line.starts_with("//")) continue;
        out += line;
        // The line end goes back in although the lines could look joinable: JavaScript may end a
        // statement at a line end where no semicolon stands, and a comment after code would
        // otherwise swallow everything behind it. The last line gets one as well, whether or not
        // the source had it.
        out += '\n';
    }
    return out;
}

}  // namespace

// The page has to put exactly these bytes between its script tags. A browser hashes the element's
// text as it stands, so one added blank or line end, or any escaping, gives another hash, and the
// policy then blocks the script. For the same reason the script must never contain a closing
// script tag, even in a string or a kept comment, because HTML would end the element there.
const std::string& page_script() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good for callers to hold. Initialisation of a local static is done once even if several
    // threads arrive together, and later calls only read it.
    static const std::string script = compacted(script_source);
    return script;
}

// Hashes the result of page_script(), not script_source, so an edit to the script or to the
// stripping changes the hash along with the page and no constant has to be kept in step. The text
// comes back without the single quotes that a Content-Security-Policy needs around a hash source.
// The digest is worked out anew on each call.
std::string page_script_hash() {
    const std::array<unsigned char, 32> digest = sha256(page_script());
    // The digest is 32 raw bytes, any of which may be zero, so its length is passed along: a view
    // made from the pointer alone would stop at the first zero or run past the end. The encoding
    // is of these bytes, not of their hexadecimal spelling, as the policy requires. Standard
    // base64 makes 44 characters of 32 bytes, ten groups of three and a padded group of two, which
    // gives 51 with the prefix. The view borrows from digest, which outlives the call.
    return "sha256-" + base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace study
