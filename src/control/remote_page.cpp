/*
 * Holds the browser remote as one raw string literal and hands it out. Its script reads /status,
 * /inputs and /countdown together every 250 ms, aborts all three after 2 s and then greys the page
 * as offline. /audio is read on its own timer, so a failed read only hides the speaker box. A flag
 * per read loop skips a tick while the previous read is still out. Each button sends its command
 * and then polls at once; input tiles are rebuilt only when the list of ids changes, and the last
 * audio answer is reapplied after every render so that rebuilt tiles get their meters back.
 */
#include "control/remote_page.h"

namespace morvane::control {

namespace {

// Names and other texts from the program reach the page through textContent only, never as markup.
constexpr std::string_view PAGE = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Morvane</title>
<style>
:root { color-scheme: dark; --bg: #1e1e1e; --panel: #2b2b2b; --line: #3c3c3c; --text: #e6e6e6;
  --dim: #8a8a8a; --accent: #3d7bd9; --live: #cc2222; --ok: #2e9e4f; --warn: #d98b1e; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text);
  font: 16px/1.3 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
main { max-width: 720px; margin: 0 auto; padding: 12px; display: grid; gap: 12px; }
header { display: flex; justify-content: space-between; align-items: center; }
h1 { font-size: 20px; margin: 0; }
.state { font-size: 14px; display: flex; align-items: center; gap: 6px; }
.dot { width: 12px; height: 12px; border-radius: 50%; background: var(--dim); }
.dot.on { background: var(--ok); }
.dot.off { background: var(--live); }
section { background: var(--panel); border: 1px solid var(--line); border-radius: 10px; padding: 10px; }
.label { font-size: 13px; color: var(--dim); }
.row { display: flex; gap: 8px; align-items: center; }
.row > * { flex: 1; }
button { font: inherit; color: var(--text); background: #3a3a3a; border: 1px solid #555;
  border-radius: 8px; min-height: 48px; cursor: pointer; touch-action: manipulation; }
button:active { filter: brightness(1.3); }
button.active { background: var(--accent); border-color: var(--accent); }
#preset-name { font-size: 18px; margin: 2px 0 8px; overflow-wrap: anywhere; }
#seconds { font-size: 56px; font-weight: 600; text-align: center; font-variant-numeric: tabular-nums; }
.bar { height: 12px; background: #111; border-radius: 6px; overflow: hidden; }
#bar { height: 100%; width: 0; background: var(--accent); transition: width 0.25s linear; }
.held #bar { background: var(--warn); }
.stopped #bar { background: var(--dim); }
#hold { min-height: 84px; font-size: 28px; font-weight: 600; }
#hold.held { background: var(--warn); border-color: var(--warn); color: #111; }
#cut { font-size: 22px; font-weight: 600; min-height: 64px; }
#timer { font-size: 24px; text-align: center; font-variant-numeric: tabular-nums; }
#inputs { display: grid; grid-template-columns: repeat(auto-fill, minmax(140px, 1fr)); gap: 8px; }
.tile { min-height: 64px; padding: 6px; overflow-wrap: anywhere; }
.tile .id { display: block; font-size: 12px; color: var(--dim); }
.tile.live { background: var(--live); border-color: #ff5555; }
.tile.live .id { color: #ffd0d0; }
.tile.disabled { opacity: 0.35; }
#offline { display: none; position: fixed; inset: 0; background: rgba(30, 30, 30, 0.8);
  align-items: center; justify-content: center; font-size: 22px; text-align: center; padding: 20px; }
body.offline main { filter: grayscale(1); opacity: 0.5; pointer-events: none; }
body.offline #offline { display: flex; }
.tile { position: relative; }
.tile .level { position: absolute; left: 0; bottom: 0; height: 5px; width: 0; background: var(--dim);
  border-radius: 0 3px 0 8px; }
.tile .level.loud { background: var(--ok); }
.tile.speaker { outline: 3px solid var(--accent); outline-offset: -3px; }
#speaker-box { display: none; }
body.audio #speaker-box { display: block; }
#speaker { text-align: center; overflow-wrap: anywhere; }
</style>
</head>
<body class="offline">
<main>
  <header><h1>Morvane</h1>
    <div class="state"><span id="dot" class="dot"></span><span id="connection">Connecting...</span></div>
  </header>
  <section>
    <div class="label">Preset</div>
    <div id="preset-name">-</div>
    <div class="row" id="presets">
      <button data-preset="0">1</button><button data-preset="1">2</button>
      <button data-preset="2">3</button><button data-preset="3">4</button>
    </div>
  </section>
  <section id="countdown">
    <div class="label">Next cut in</div>
    <div id="seconds">-</div>
    <div class="bar"><div id="bar"></div></div>
  </section>
  <button id="hold">Hold</button>
  <div class="row">
    <button id="cut">Cut now</button>
    <div class="row" role="group" aria-label="Switch mode"><button id="mode-cut">Cut</button>
      <button id="mode-auto">Auto</button></div>
  </div>
  <section>
    <div class="label">Timer (seconds)</div>
    <div class="row"><button id="timer-down">&minus;</button><div id="timer">-</div>
      <button id="timer-up">+</button></div>
  </section>
  <section>
    <div class="label">Inputs (tap to enable or disable)</div>
    <div id="inputs"></div>
  </section>
  <section id="speaker-box">
    <div class="label">Follow the speaker</div>
    <div class="row"><button id="follow" aria-pressed="false">Follow the speaker</button>
      <div id="speaker">-</div></div>
  </section>
</main>
<div id="offline">No connection to Morvane</div>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
let last = null;
let polling = false;
let lastAudio = null;
let audioPolling = false;

async function read(path, signal) {
  const answer = await fetch(path, { cache: "no-store", signal });
  if (!answer.ok) throw new Error(path + ": " + answer.status);
  return answer.json();
}

async function send(method, path, body) {
  const init = { method, cache: "no-store" };
  if (body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  try {
    await fetch(path, init);
  } catch (e) {
    setOnline(false);
  }
  poll();
}

function setOnline(online) {
  document.body.classList.toggle("offline", !online);
}

function renderInputs(inputs) {
  const box = $("inputs");
  const ids = inputs.map((i) => String(i.id)).join(",");
  if (box.dataset.ids !== ids) {
    box.replaceChildren();
    for (const input of inputs) {
      const tile = document.createElement("button");
      tile.className = "tile";
      tile.dataset.id = input.id;
      const id = document.createElement("span");
      id.className = "id";
      id.textContent = "Input " + input.id;
      const level = document.createElement("span");
      level.className = "level";
      tile.append(level, id, document.createElement("span"));
      tile.addEventListener("click", () => {
        const enabled = tile.classList.contains("disabled");
        send("PUT", "/input/" + input.id + "/enabled", { enabled });
      });
      box.append(tile);
    }
    box.dataset.ids = ids;
  }
  inputs.forEach((input, n) => {
    const tile = box.children[n];
    tile.lastChild.textContent = input.name;
    tile.classList.toggle("live", input.live);
    tile.classList.toggle("disabled", !input.enabled);
    tile.setAttribute("aria-pressed", String(input.enabled));
  });
}

function render(status, inputs, countdown) {
  last = { status, inputs, countdown };
  $("dot").className = "dot " + (status.connected ? "on" : "off");
  $("connection").textContent = status.connected ? "Switcher connected" : "Switcher not connected";
  $("preset-name").textContent = status.preset_name;
  for (const b of document.querySelectorAll("[data-preset]")) {
    b.classList.toggle("active", Number(b.dataset.preset) === status.active_preset);
  }
  const box = $("countdown");
  box.classList.toggle("held", countdown.hold);
  box.classList.toggle("stopped", !countdown.running && !countdown.hold);
  $("seconds").textContent = countdown.hold ? "HOLD " + countdown.countdown : String(countdown.countdown);
  const share = countdown.length > 0 ? Math.min(1, countdown.countdown / countdown.length) : 0;
  $("bar").style.width = (share * 100).toFixed(1) + "%";
  const hold = $("hold");
  hold.textContent = countdown.hold ? "Resume" : "Hold";
  hold.classList.toggle("held", countdown.hold);
  $("mode-cut").classList.toggle("active", status.switch_mode === "Cut");
  $("mode-auto").classList.toggle("active", status.switch_mode === "Auto");
  $("timer").textContent = String(status.timer_interval);
  renderInputs(inputs);
  if (lastAudio) renderAudio(lastAudio);
}

// The meters span -60 dBFS (empty) to 0 dBFS (full).
const meterShare = (db) => (db === null || db === undefined ? 0 : Math.min(1, Math.max(0, (db + 60) / 60)));

function renderAudio(audio) {
  lastAudio = audio;
  document.body.classList.toggle("audio", audio !== null);
  const follow = $("follow");
  follow.classList.toggle("active", !!audio && audio.follow);
  follow.setAttribute("aria-pressed", String(!!audio && audio.follow));
  const speaker = audio && audio.speaker !== null ? audio.speaker : null;
  const named = last && last.inputs.find((i) => i.id === speaker);
  $("speaker").textContent =
    speaker === null ? "No speaker" : "Speaker: " + (named ? named.name : "Input " + speaker);
  for (const tile of $("inputs").children) {
    const db = audio ? audio.levels[tile.dataset.id] : null;
    const level = tile.querySelector(".level");
    level.style.width = (meterShare(db) * 100).toFixed(1) + "%";
    level.classList.toggle("loud", db !== null && db !== undefined && db >= audio.threshold);
    tile.classList.toggle("speaker", speaker !== null && Number(tile.dataset.id) === speaker);
  }
}

// Reads the routes together; a program that has not answered them all in 2 s counts as gone.
async function readAll(paths) {
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), 2000);
  try {
    return await Promise.all(paths.map((path) => read(path, stop.signal)));
  } finally {
    clearTimeout(timer);
  }
}

// Apart from the other reads: a program that cannot say its levels still has a remote.
async function pollAudio() {
  if (audioPolling) return;
  audioPolling = true;
  try {
    renderAudio((await readAll(["/audio"]))[0]);
  } catch (e) {
    renderAudio(null);
  } finally {
    audioPolling = false;
  }
}

async function poll() {
  if (polling) return;
  polling = true;
  try {
    const [status, inputs, countdown] = await readAll(["/status", "/inputs", "/countdown"]);
    render(status, inputs, countdown);
    setOnline(true);
  } catch (e) {
    setOnline(false);
  } finally {
    polling = false;
  }
}

for (const b of document.querySelectorAll("[data-preset]")) {
  b.addEventListener("click", () => send("POST", "/preset/" + b.dataset.preset));
}
$("cut").addEventListener("click", () => send("POST", "/cut"));
$("hold").addEventListener("click", () =>
  send("POST", last && last.countdown.hold ? "/resume" : "/hold"));
$("mode-cut").addEventListener("click", () => send("PUT", "/mode", { mode: "Cut" }));
$("mode-auto").addEventListener("click", () => send("PUT", "/mode", { mode: "Auto" }));
const nudge = (by) => {
  if (last) send("PUT", "/timer", { value: Math.max(1, last.status.timer_interval + by) });
};
$("timer-down").addEventListener("click", () => nudge(-1));
$("timer-up").addEventListener("click", () => nudge(1));
$("follow").addEventListener("click", () =>
  send("PUT", "/audio/follow", { enabled: !(lastAudio && lastAudio.follow) }).then(pollAudio));
poll();
pollAudio();
setInterval(poll, 250);
setInterval(pollAudio, 250);
</script>
</body>
</html>
)PAGE";

}  // namespace

// Returns a view of the literal itself, which has static storage, so the view stays valid for the
// whole run and no copy is made for any request.
std::string_view remote_page() { return PAGE; }

}  // namespace morvane::control
