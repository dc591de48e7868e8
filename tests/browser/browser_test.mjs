// The browser remote in a real browser: Debian's chromium, headless, driven by puppeteer-core, against
// the real program connected to morvane-sim. Everything listens on loopback only.
//
//   node browser_test.mjs MORVANE MORVANE_SIM MORVANE_CONFIG
//
// Prints one line per check ("ok ..." or "FAIL ..."), the page's load time and size, and exits 1 if
// any check failed. With MORVANE_SCREENSHOT=FILE it also saves the page as a phone shows it (the
// README's picture).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [morvaneBin, simBin, configBin] = process.argv.slice(2);
if (!configBin) {
  console.error("usage: node browser_test.mjs MORVANE MORVANE_SIM MORVANE_CONFIG");
  process.exit(2);
}
const CHROMIUM = "/usr/bin/chromium";
const REBIND_NAME = "rebind-attacker.test";
const TIMER_SECONDS = 3;

let failures = 0;
function check(ok, what, detail = "") {
  console.log(`${ok ? "ok" : "FAIL"} ${what}${detail ? ` (${detail})` : ""}`);
  if (!ok) failures += 1;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a truthy value or `ms` pass; the last value either way.
async function eventually(probe, ms = 5000) {
  const end = Date.now() + ms;
  let value;
  do {
    value = await probe();
    if (value) return value;
    await sleep(25);
  } while (Date.now() < end);
  return value;
}

function freeTcpPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// A child process whose standard output is kept and can be waited on line by line.
function start(bin, args, options = {}) {
  const child = spawn(bin, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  return child;
}

async function waitForOutput(child, pattern, ms) {
  const found = await eventually(() => child.output.match(pattern), ms);
  if (!found) throw new Error(`no ${pattern} in:\n${child.output}`);
  return found;
}

const work = mkdtempSync(path.join(os.tmpdir(), "morvane-browser-"));
const children = [];
let browser;

// The simulator's state, asked on its standard input.
async function simState(sim) {
  const before = sim.output.length;
  sim.stdin.write("state\n");
  const line = await eventually(() => sim.output.slice(before).split("\n").find((l) => l.startsWith("{")), 5000);
  return JSON.parse(line);
}

async function getJson(port, route) {
  const answer = await fetch(`http://127.0.0.1:${port}${route}`);
  return answer.json();
}

try {
  // The simulator, with named inputs.
  const sim = start(simBin, [
    "--listen", "127.0.0.1:0", "--inputs", "4",
    "--input", "1=Camera 1", "--input", "2=Stage Left", "--input", "3=Wide", "--input", "4=Lectern",
  ]);
  children.push(sim);
  const [, simAddress] = await waitForOutput(sim, /ready on ([0-9.]+:[0-9]+) /, 10000);

  // The program, connected to it, its HTTP interface on a free port.
  const port = await freeTcpPort();
  const configPath = path.join(work, "switcher_config.json");
  await new Promise((resolve, reject) => {
    const tool = spawn(configBin, ["new", configPath, "--ip", simAddress, "--timer", String(TIMER_SECONDS)]);
    tool.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`morvane-config: ${code}`))));
  });
  const config = JSON.parse(readFileSync(configPath, "utf8"));
  config.rest_enabled = true;
  config.rest_port = port;
  writeFileSync(configPath, JSON.stringify(config, null, 4));
  const morvane = start(morvaneBin, ["--connect"], {
    cwd: work,
    env: { ...process.env, QT_QPA_PLATFORM: "offscreen" },
  });
  children.push(morvane);
  const connected = await eventually(async () => {
    try {
      return (await getJson(port, "/status")).connected;
    } catch {
      return false;
    }
  }, 20000);
  if (!connected) throw new Error(`the program did not connect:\n${morvane.output}`);

  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--no-first-run",
      "--disable-gpu",
      "--disable-dev-shm-usage",
      `--host-resolver-rules=MAP ${REBIND_NAME} 127.0.0.1`,
    ],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 });
  const base = `http://127.0.0.1:${port}`;

  // 1. The page loads and shows the inputs, with the live one as the simulator has it.
  const loaded = await page.goto(`${base}/`, { waitUntil: "load" });
  check(loaded.status() === 200, "GET / loads", `status ${loaded.status()}`);
  const size = (await loaded.buffer()).length;
  const timing = await page.evaluate(() => {
    const nav = performance.getEntriesByType("navigation")[0];
    return { load: nav.loadEventEnd - nav.startTime, ttfb: nav.responseStart - nav.startTime };
  });
  await page.waitForSelector("#inputs .tile", { timeout: 5000 });
  const names = await page.$$eval("#inputs .tile", (tiles) => tiles.map((t) => t.lastChild.textContent));
  const state = await simState(sim);
  check(
    JSON.stringify(names) === JSON.stringify(state.inputs.map((i) => i.name)),
    "a tile for every input of the switcher, with its name",
    names.join(", "),
  );
  const liveOnPage = () => page.$$eval("#inputs .tile.live", (t) => t.map((e) => Number(e.dataset.id)));
  const agrees = await eventually(async () => {
    const live = await liveOnPage();
    const program = (await simState(sim)).program;
    return live.length === 1 && live[0] === program;
  }, 3000);
  check(agrees, "the live tile is the simulator's programme input");
  check(!(await page.$eval("body", (b) => b.classList.contains("offline"))), "the page shows a connection");
  if (process.env.MORVANE_SCREENSHOT) await page.screenshot({ path: process.env.MORVANE_SCREENSHOT });

  // Automatic cuts run, so that their absence under Hold below means something.
  const firstProgram = (await simState(sim)).program;
  const autoCut = await eventually(async () => (await simState(sim)).program !== firstProgram,
    (TIMER_SECONDS * 2 + 1) * 1000);
  check(autoCut, "automatic cuts run before the hold");

  // 2. Hold: GET /hold says so and no automatic cut follows, over more than one interval.
  await page.click("#hold");
  check(await eventually(async () => (await getJson(port, "/hold")).hold, 2000), "Hold makes GET /hold true");
  check(
    await eventually(() => page.$eval("#hold", (b) => b.textContent === "Resume"), 2000),
    "the button then offers Resume",
  );
  const heldProgram = (await simState(sim)).program;
  await sleep((TIMER_SECONDS * 2 + 1) * 1000);
  const afterHold = (await simState(sim)).program;
  check(afterHold === heldProgram, "no automatic cut while held", `${heldProgram} -> ${afterHold}`);

  // 3. Cut on the page makes the simulator cut (a forced cut goes out while held).
  await page.click("#cut");
  const cutTo = await eventually(async () => {
    const program = (await simState(sim)).program;
    return program !== heldProgram ? program : 0;
  }, 3000);
  check(cutTo !== 0, "Cut on the page makes the simulator cut", `${heldProgram} -> ${cutTo}`);

  // 4. An operator's cut at the switcher shows on the page within a second.
  const current = (await simState(sim)).program;
  const target = state.inputs.map((i) => i.id).find((id) => id !== current);
  const cutAt = Date.now();
  sim.stdin.write(`cut ${target}\n`);
  const shown = await eventually(async () => {
    const live = await liveOnPage();
    return live.length === 1 && live[0] === target;
  }, 3000);
  const shownAfter = Date.now() - cutAt;
  check(shown && shownAfter < 1000, "an operator's cut shows on the page within a second", `${shownAfter} ms`);

  // 5. A page of another origin (another local server) tries a no-cors fetch and a form POST.
  const before = await getJson(port, "/status");
  const programBefore = (await simState(sim)).program;
  const refusedBefore = (morvane.output.match(/HTTP request refused/g) || []).length;
  const attacker = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(`<!DOCTYPE html><html><body>
<iframe name="sink"></iframe>
<form id="form" method="POST" action="${base}/cut" target="sink" enctype="text/plain">
<input name="a" value="1"></form>
<script>
window.sent = Promise.allSettled([
  fetch("${base}/cut", { method: "POST", mode: "no-cors", body: "x" }),
  fetch("${base}/preset/2", { method: "POST", mode: "no-cors" }),
]);
const frame = document.querySelector("iframe");
window.formDone = new Promise((resolve) => frame.addEventListener("load", resolve));
document.getElementById("form").submit();
</script></body></html>`);
  });
  await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
  const evil = await browser.newPage();
  await evil.goto(`http://127.0.0.1:${attacker.address().port}/`, { waitUntil: "load" });
  await evil.evaluate(() => Promise.all([window.sent, window.formDone]));
  await sleep(1000);
  const after = await getJson(port, "/status");
  const programAfter = (await simState(sim)).program;
  check(programAfter === programBefore, "another origin's no-cors fetch and form POST at /cut do not cut",
    `${programBefore} -> ${programAfter}`);
  check(after.active_preset === before.active_preset, "nor change the preset");
  const refusedAfter = (morvane.output.match(/HTTP request refused/g) || []).length;
  check(refusedAfter - refusedBefore === 3, "each refused request leaves a warning in the log",
    `${refusedAfter - refusedBefore} lines`);
  await evil.close();
  attacker.close();

  // 6. DNS rebinding: a made-up name pointed at 127.0.0.1 gets no page.
  const rebound = await browser.newPage();
  const answer = await rebound.goto(`http://${REBIND_NAME}:${port}/`, { waitUntil: "load" });
  check(answer.status() === 403, "a page under a rebound name is refused", `status ${answer.status()}`);
  const leaked = await rebound.evaluate(() =>
    fetch("/status").then((r) => r.status, () => "network error"));
  check(leaked === 403, "and its requests are refused", `${leaked}`);
  await rebound.close();

  // 7. Resume from the page.
  await page.click("#hold");
  check(await eventually(async () => !(await getJson(port, "/hold")).hold, 2000), "Resume makes GET /hold false");

  // 8. Following the speaker: a level set at the simulator shows on its tile; the page's switch turns
  // following on, the speaker's tile is marked and the simulator cuts to it; the switch turns it off.
  const liveNow = (await simState(sim)).program;
  const speakerInput = state.inputs.map((i) => i.id).find((id) => id !== liveNow);
  const tileLevel = (id) =>
    page.$eval(`#inputs .tile[data-id="${id}"] .level`, (e) => parseFloat(e.style.width) || 0);
  check(
    await eventually(() => page.$eval("#speaker-box", (e) => getComputedStyle(e).display !== "none"), 3000),
    "the page offers following the speaker",
  );
  sim.stdin.write(`level ${speakerInput} -12\n`);
  const width = await eventually(async () => ((await tileLevel(speakerInput)) > 70 ? tileLevel(speakerInput) : 0),
    3000);
  check(width > 70, "a level set at the simulator shows on its tile", `${width}% wide`);
  await page.click("#follow");
  check(await eventually(async () => (await getJson(port, "/audio")).follow, 2000), "the switch turns following on");
  const marked = await eventually(async () => {
    const ids = await page.$$eval("#inputs .tile.speaker", (t) => t.map((e) => Number(e.dataset.id)));
    return ids.length === 1 && ids[0] === speakerInput;
  }, 5000);
  check(marked, "the speaker's tile is marked");
  check(
    await eventually(() => page.$eval("#speaker", (e) => e.textContent.startsWith("Speaker: ")), 2000),
    "the page names the speaker",
  );
  check(await eventually(async () => (await simState(sim)).program === speakerInput, 10000),
    "the simulator cuts to the speaker");
  await page.click("#follow");
  check(await eventually(async () => !(await getJson(port, "/audio")).follow, 2000), "and turns it off again");
  check(await eventually(() => page.$eval("#speaker", (e) => e.textContent === "No speaker"), 2000),
    "with no speaker marked");
  sim.stdin.write(`level ${speakerInput} -inf\n`);

  // 9. The program stops answering: the page greys out, and comes back by itself.
  morvane.kill("SIGSTOP");
  const grey = await eventually(() => page.$eval("body", (b) => b.classList.contains("offline")), 6000);
  const message = await page.$eval("#offline", (e) => getComputedStyle(e).display !== "none" && e.textContent);
  morvane.kill("SIGCONT");
  check(grey && message === "No connection to Morvane", "greys out with \"No connection to Morvane\"");
  const back = await eventually(() => page.$eval("body", (b) => !b.classList.contains("offline")), 8000);
  check(back, "comes back by itself once the program answers again");

  console.log(`page: ${size} bytes; load ${timing.load.toFixed(1)} ms (first byte ${timing.ttfb.toFixed(1)} ms)`);
} catch (error) {
  check(false, "the run", error.stack || String(error));
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const child of children) {
    child.kill("SIGCONT");
    child.kill("SIGTERM");
  }
  await sleep(300);
  for (const child of children) if (child.exitCode === null) child.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
