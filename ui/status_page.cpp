/*
 * Holds the whole browser status page as one constant HTML document, with its style and script
 * inline. The script fetches /status with caching off, once at load and then every second, and
 * redraws the title, progress line, port grid and records from the JSON. Every text from the rig
 * is set through textContent, so none of it is parsed as markup. A failed fetch or an answer that
 * is not JSON shows its error beside the folder, and the next good answer clears it.
 */
#include "ui/status_page.h"

namespace tamarind {

// Each port box's class is its state with the first space removed, so a state "not probed" would
// match the .notprobed rule; its tooltip is the reason, or the state when the reason is empty; the
// lost count shows only when it is not zero, and an empty device shows as a dash.
std::string_view StatusPage() {
  // Texts from the rig arrive in the log's escape notation and are set as text, never as markup.
  static constexpr std::string_view kPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tamarind</title>
<style>
body { font-family: sans-serif; margin: 0.8em; background: #f0f0f0; color: #000; }
h1 { font-size: 1.2em; margin: 0 0 0.3em 0; }
.meta { color: #444; font-size: 0.85em; margin-bottom: 0.6em; }
#progress { font-weight: bold; margin-bottom: 0.6em; }
#ports { display: grid; grid-template-columns: repeat(auto-fill, minmax(10.5em, 1fr)); gap: 0.3em; }
.port { background: #fff; border: 1px solid #bbb; padding: 0.3em 0.4em; font-size: 0.85em; }
.port .name { font-weight: bold; }
.port .settings, .port .device { color: #444; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.available .name { color: #000; }
.unavailable .name, .notprobed .name, .lost .name { color: #a0a0a0; }
.failed .name { color: #ff0000; }
.state { font-size: 0.8em; }
h2 { font-size: 1em; margin: 0.8em 0 0.3em 0; }
#records { background: #fff; border: 1px solid #bbb; font-family: monospace; font-size: 0.8em;
  white-space: pre-wrap; word-break: break-all; padding: 0.3em; min-height: 3em; }
#error { color: #b00; }
</style>
</head>
<body>
<h1>Tamarind <span id="program"></span></h1>
<div class="meta"><span id="version"></span> · <span id="folder"></span> <span id="error"></span></div>
<div id="progress">…</div>
<div id="ports"></div>
<h2>送信データ <small>(the latest records: time, line, answer, step, pass)</small></h2>
<div id="records"></div>
<script>
"use strict";
function text(id, value) { document.getElementById(id).textContent = value; }
function portBox(port) {
  const box = document.createElement("div");
  box.className = "port " + port.state.replace(" ", "");
  box.title = port.reason || port.state;
  const name = document.createElement("div");
  name.className = "name";
  name.textContent = port.name;
  const state = document.createElement("div");
  state.className = "state";
  state.textContent = port.state + (port.lost_total ? " · lost " + port.lost_total + "×" : "");
  const settings = document.createElement("div");
  settings.className = "settings";
  settings.textContent = port.settings;
  const device = document.createElement("div");
  device.className = "device";
  device.textContent = port.device || "—";
  box.append(name, state, settings, device);
  return box;
}
function show(status) {
  text("program", "(" + status.program + ")");
  text("version", "version " + status.version);
  text("folder", status.folder);
  text("error", "");
  const job = status.job;
  text("progress", job.running
    ? "job " + job.number + ": pass " + job.pass + "/" + job.passes + ", step " + job.step + "/" +
      job.steps + ", " + job.checked + " checked, " + job.failed + " failed"
    : "no job running · " + status.jobs_completed + " completed (繰返: repeat, 送信間隔: send interval)");
  const ports = document.getElementById("ports");
  ports.replaceChildren(...status.ports.map(portBox));
  text("records", status.latest_records.join("\n"));
}
async function refresh() {
  try {
    const answer = await fetch("/status", { cache: "no-store" });
    show(await answer.json());
  } catch (error) {
    text("error", "(no answer from the rig: " + error + ")");
  }
}
refresh();
setInterval(refresh, 1000);
</script>
</body>
</html>
)PAGE";
  // The literal has static storage, so the view stays valid after the return and every request
  // gets the same bytes.
  return kPage;
}

}  // namespace tamarind
