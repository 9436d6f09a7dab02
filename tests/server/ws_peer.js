// An independent WebSocket client (npm `ws`): opens the URL, sends one text message and prints,
// as one JSON line, whether every message it received was binary, the bytes of all of them
// joined (as UTF-8: the answer is text) and the close code it saw.
// Usage: node ws_peer.js <peers folder> <url> <first message>
"use strict";
const path = require("path");
const WebSocket = require(path.join(process.argv[2], "node_modules", "ws"));

const socket = new WebSocket(process.argv[3]);
const parts = [];
let binary = true;
socket.on("open", () => socket.send(process.argv[4]));
socket.on("message", (data, isBinary) => {
  binary = binary && isBinary;
  parts.push(Buffer.from(data));
});
socket.on("close", (code) => {
  const text = Buffer.concat(parts).toString("utf8");
  process.stdout.write(JSON.stringify({ binary, code, text }) + "\n");
});
socket.on("error", (error) => {
  process.stderr.write(String(error) + "\n");
  process.exit(2);
});
