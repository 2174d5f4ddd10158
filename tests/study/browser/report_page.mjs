// Opens a report page in Debian's chromium through the DevTools protocol
// (puppeteer-core, never a browser of its own), acts on it as a reader
// would and prints what it saw as one JSON object:
//
//   node report_page.mjs PAGE SCENARIO [ARGUMENT]
//
// Every scenario also gives the requests the page made besides its own
// file, the console's errors and warnings, the page's errors and the
// Content-Security-Policy's reports. The browser is the one at
// STUDY_CHROMIUM, or chromium on PATH.
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [page_file, scenario, argument] = process.argv.slice(2);

function chromium() {
  if (process.env.STUDY_CHROMIUM) return process.env.STUDY_CHROMIUM;
  for (const folder of (process.env.PATH || '/usr/bin').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH');
}

// The flags of the other browser tests: nothing reaches for the network.
const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
// The sandbox refuses to run as root; a user's browser keeps it.
if (process.getuid?.() === 0) flags.push('--no-sandbox');

// The point of the chart at data values (x, y), on the screen, from the
// chart's own tick labels (a linear axis: two ticks give its scale).
async function screen_point(page, role, x, y) {
  return page.evaluate((role, x, y) => {
    const svg = document.querySelector(`svg[data-role=${role}]`);
    svg.scrollIntoView({ block: 'nearest' });
    const texts = [...svg.querySelectorAll('.ticks text')];
    const axis = (anchor, coordinate) => {
      const ticks = texts.filter(t => t.getAttribute('text-anchor') === anchor)
        .map(t => [parseFloat(t.textContent), +t.getAttribute(coordinate)]);
      const [a, b] = [ticks[0], ticks[ticks.length - 1]];
      return value => a[1] + (value - a[0]) * (b[1] - a[1]) / (b[0] - a[0]);
    };
    const point = new DOMPoint(axis('middle', 'x')(x), axis('end', 'y')(y)).matrixTransform(svg.getScreenCTM());
    return [point.x, point.y];
  }, role, x, y);
}

const tooltip = page => page.evaluate(() => {
  const tip = document.querySelector('[data-role=tooltip]');
  return tip.hidden ? null : tip.textContent;
});
const dimmed = page => page.evaluate(() => [...document.querySelectorAll('[data-case]')]
  .filter(e => !e.classList.contains('dim')).map(e => e.dataset.case));
const tick_labels = (page, role) => page.evaluate(role => [...document.querySelectorAll(`svg[data-role=${role}] .ticks text`)]
  .map(t => t.textContent), role);
const order = page => page.evaluate(() => [...document.querySelectorAll('table.cases tbody tr')].map(tr => tr.dataset.case));

const scenarios = {
  // What the page holds after load, and whether its script ran.
  async load(page) {
    return page.evaluate(() => ({
      curves: document.querySelectorAll('[data-role=curves] g.curve[data-case][data-state]').length,
      points: document.querySelectorAll('[data-role=response] g.point[data-case][data-state]').length,
      rows: document.querySelectorAll('table.cases tbody tr[data-case][data-state]').length,
      drawn: [...document.querySelectorAll('[data-role=curves] g.curve path')].filter(p => p.getAttribute('d').length > 4).length,
      controls: document.querySelectorAll('.controls input').length,
      heading: document.querySelector('h1').textContent,
      body_id: document.body.id,
      // An inline script the page's policy does not allow: it must not run.
      injected: (() => {
        const script = document.createElement('script');
        script.textContent = 'document.body.dataset.injected = "ran"';
        document.body.append(script);
        return document.body.dataset.injected || null;
      })(),
    }));
  },

  // Hover at the screen point of a row: ARGUMENT is {"role", "x", "y"}.
  async hover(page, { role, x, y }) {
    const [sx, sy] = await screen_point(page, role, x, y);
    await page.mouse.move(sx, sy);
    const hot = await page.evaluate(() => [...document.querySelectorAll('.hot')].map(e => e.dataset.case));
    return { tooltip: await tooltip(page), hot };
  },

  // A click on a legend entry, a table row and a curve isolates its case;
  // a second click restores. ARGUMENT is {"case", "x", "y"} (a point of its curve).
  async isolate(page, { case: label, x, y }) {
    const shown = [];
    for (const target of [`[data-role=legend] [data-case="${label}"]`, `tr[data-case="${label}"] td:nth-child(3)`]) {
      if (!await page.$(target)) { shown.push(null, null); continue; }
      await page.click(target);
      shown.push(await dimmed(page));
      await page.click(target);
      shown.push(await dimmed(page));
    }
    const [sx, sy] = await screen_point(page, 'curves', x, y);
    await page.mouse.click(sx, sy);
    shown.push(await dimmed(page));
    await page.mouse.click(sx, sy);
    shown.push(await dimmed(page));
    return { shown };
  },

  // The table sorted by a column (ARGUMENT: its header's text), twice.
  async sort(page, header) {
    const [th] = await page.$$(`xpath/.//table[contains(@class,"cases")]//th[text()="${header}"]`);
    const before = await order(page);
    await th.click();
    const up = await order(page);
    await th.click();
    return { before, up, down: await order(page) };
  },

  // The log switches of the curves chart: y on, then off; and whether x may be switched.
  async log(page) {
    const boxes = await page.$$('.controls label');
    const state = () => page.evaluate(() => {
      const svg = document.querySelector('svg[data-role=curves]');
      const inputs = [...svg.previousElementSibling.querySelectorAll('input')];
      return { log: svg.dataset.log, disabled: inputs.map(i => i.disabled), why: [...svg.previousElementSibling.querySelectorAll('.why')].map(w => w.textContent) };
    });
    const labels = await Promise.all(boxes.map(b => b.evaluate(l => l.textContent.trim())));
    const before = { ...(await state()), y_ticks: await tick_labels(page, 'curves') };
    await boxes[labels.indexOf('log y')].click();
    const on = { ...(await state()), y_ticks: await tick_labels(page, 'curves') };
    await boxes[labels.indexOf('log x')].click();
    const x_clicked = await state();
    await boxes[labels.indexOf('log y')].click();
    return { labels, before, on, x_clicked, off: await state() };
  },

  // Drag a box over part of the curves chart (ARGUMENT: {"from": [x, y], "to": [x, y]} in data
  // values), then double-click to return.
  async zoom(page, { from, to }) {
    const before = await tick_labels(page, 'curves');
    const [ax, ay] = await screen_point(page, 'curves', ...from);
    const [bx, by] = await screen_point(page, 'curves', ...to);
    await page.mouse.move(ax, ay);
    await page.mouse.down();
    await page.mouse.move((ax + bx) / 2, (ay + by) / 2);
    await page.mouse.move(bx, by);
    await page.mouse.up();
    const zoomed = await tick_labels(page, 'curves');
    const still = await dimmed(page);
    await page.mouse.click(ax, ay, { clickCount: 2 });
    return { before, zoomed, still_all: still, back: await tick_labels(page, 'curves') };
  },

  // Each curve's value and colour, in the order of the page.
  async colours(page) {
    return page.evaluate(() => [...document.querySelectorAll('[data-role=curves] g.curve')].map(g => {
      const [r, gr, b] = getComputedStyle(g).stroke.match(/\d+/g).map(Number);
      return { value: +g.dataset.value, rgb: [r, gr, b] };
    }));
  },

  // With scripts off: the charts and the table as written.
  async noscript(page) {
    return page.evaluate(() => ({
      curves: [...document.querySelectorAll('[data-role=curves] g.curve path')].filter(p => p.getBoundingClientRect().width > 0).length,
      points: [...document.querySelectorAll('[data-role=response] g.point circle')].filter(c => c.getBoundingClientRect().width > 0).length,
      rows: document.querySelectorAll('table.cases tbody tr').length,
      controls: document.querySelectorAll('.controls').length,
      legend: document.querySelectorAll('[data-role=colour-bar] rect').length,
    }));
  },
};

const browser = await puppeteer.launch({ executablePath: chromium(), headless: true, args: flags });
const report = { requests: [], console: [], page_errors: [], policy: [] };
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  const url = pathToFileURL(page_file).href;
  await page.setRequestInterception(true);
  page.on('request', request => {
    if (request.url() === url) return request.continue();
    report.requests.push(request.url());
    return request.abort();
  });
  page.on('console', message => {
    if (message.type() === 'error' || message.type() === 'warn') report.console.push(message.text());
  });
  page.on('pageerror', error => report.page_errors.push(String(error)));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', e => {
      (window.policy_reports = window.policy_reports || []).push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (scenario === 'noscript') await page.setJavaScriptEnabled(false);
  await page.goto(url, { waitUntil: 'load' });
  report.result = await scenarios[scenario](page, argument === undefined ? undefined : JSON.parse(argument));
  if (scenario !== 'noscript') report.policy = await page.evaluate(() => window.policy_reports || []);
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(report) + '\n');
