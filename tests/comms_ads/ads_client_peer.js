// ads-client (npm) against the simulated ADS device: prints one JSON object of what it saw.
// Usage: node ads_client_peer.js <port of a running device> <port of a stopped one>
'use strict';
const path = require('path');
const { Client } = require(path.join(__dirname, '..', 'peers', 'node_modules', 'ads-client'));

const port = Number(process.argv[2]);
const common = {
  targetAmsNetId: '127.0.0.1.1.1',
  targetAdsPort: 851,
  routerAddress: '127.0.0.1',
  routerTcpPort: port,
  rawClient: true,
  autoReconnect: false,
  hideConsoleWarnings: true,
  timeoutDelay: 2000,
};

function code(err) {
  return err && err.adsError ? err.adsError.errorCode : String(err);
}

async function main() {
  const out = {};
  // Registered with the router: no localAmsNetId given.
  const a = new Client({ ...common });
  const connection = await a.connect();
  out.router = `${connection.localAmsNetId}:${connection.localAdsPort}`;
  // A fixed source: no router asked.
  const b = new Client({ ...common, localAmsNetId: '192.168.5.5.1.1', localAdsPort: 32750 });
  await b.connect();

  const trigger = await a.createVariableHandle('main.trigger');
  const count = await a.createVariableHandle('MAIN.nCount');
  out.handles = [trigger.handle, count.handle];
  try {
    await a.createVariableHandle('MAIN.nothing');
    out.unknown = 'created';
  } catch (err) {
    out.unknown = code(err);
  }
  out.before = [...(await a.readRawByHandle(count, 4))];
  await a.writeRawByHandle(count, Buffer.from([7, 1, 0, 0]));
  const other = await b.createVariableHandle('main.ncount');
  out.across = [...(await b.readRawByHandle(other, 4))];

  out.state = (await a.readState()).adsState;
  const info = await a.readRaw(0xF00F, 0, 24);
  out.info = [info.length, info.readUInt32LE(0), info.readUInt32LE(4)];
  const table = await a.readRaw(0xF00B, 0, info.readUInt32LE(4));
  out.names = [];
  for (let at = 0; at + 30 <= table.length;) {
    const length = table.readUInt32LE(at);
    const nameLength = table.readUInt16LE(at + 24);
    const typeLength = table.readUInt16LE(at + 26);
    const name = table.toString('utf8', at + 30, at + 30 + nameLength);
    const type = table.toString('utf8', at + 31 + nameLength, at + 31 + nameLength + typeLength);
    out.names.push(`${name}:${type}`);
    at += length;
  }
  try {
    await a.readDeviceInfo();
    out.deviceInfo = 'answered';
  } catch (err) {
    out.deviceInfo = code(err);
  }
  await b.disconnect();
  await a.disconnect();
  const stopped = new Client({ ...common, routerTcpPort: Number(process.argv[3]) });
  await stopped.connect();
  out.stopped = (await stopped.readState()).adsState;
  await stopped.disconnect();
  process.stdout.write(JSON.stringify(out));
}

process.on('uncaughtException', (err) => {
  process.stdout.write(JSON.stringify({ failed: String(err), stack: String(err.stack) }));
  process.exit(1);
});

main().catch((err) => {
  process.stdout.write(JSON.stringify({ failed: String(err), cause: String(err.trace || '') }));
  process.exitCode = 1;
});
