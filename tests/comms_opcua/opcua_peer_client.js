// node-opcua's secure-channel layer and service types, then its high-level client, driving the
// simulated server at the endpoint given as the only argument. Prints one "key=value" line per
// finding, then "done". The second argument is a folder for the client's certificate store.
"use strict";
const path = require("path");
const modules = path.join(__dirname, "../peers/node_modules");
const opcua = require(path.join(modules, "node-opcua"));
const { ClientSecureChannelLayer } = require(path.join(modules, "node-opcua-secure-channel"));
const types = require(path.join(modules, "node-opcua-types"));
const { DataType, Variant, MessageSecurityMode, SecurityPolicy, AttributeIds, resolveNodeId } =
  opcua;

const say = (key, value) => process.stdout.write(`${key}=${value}\n`);
const status = (response) => response.responseHeader.serviceResult.name;

// The status of a request the server refused as a whole (a ServiceFault or a Bad result).
async function refusal(promise) {
  try {
    return status(await promise);
  } catch (e) {
    const found = /serviceResult = (\w+)/.exec(String(e && e.message));
    if (!found) throw e;
    return found[1];
  }
}

function open(endpoint) {
  const channel = new ClientSecureChannelLayer({
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0 },
  });
  return new Promise((resolve, reject) =>
    channel.create(endpoint, (err) => (err ? reject(err) : resolve(channel))));
}

function call(channel, request, token) {
  if (token) request.requestHeader.authenticationToken = token;
  return new Promise((resolve, reject) =>
    channel.performMessageTransaction(request, (err, response) =>
      err ? reject(err) : resolve(response)));
}

async function session(channel, endpoint, policyId) {
  const created = await call(channel, new types.CreateSessionRequest({
    clientDescription: { applicationUri: "urn:peer", applicationName: { text: "peer" } },
    endpointUrl: endpoint,
    sessionName: "peer",
    requestedSessionTimeout: 60000,
  }));
  const token = created.authenticationToken;
  const activated = await refusal(call(channel, new types.ActivateSessionRequest({
    userIdentityToken: new types.AnonymousIdentityToken({ policyId }),
  }), token));
  return { created, token, activated };
}

const readValue = (node, token) => new types.ReadRequest({
  nodesToRead: [{ nodeId: resolveNodeId(node), attributeId: AttributeIds.Value }],
  timestampsToReturn: opcua.TimestampsToReturn.Neither,
});

const write = (node, dataType, value) => new types.WriteRequest({
  nodesToWrite: [{
    nodeId: resolveNodeId(node),
    attributeId: AttributeIds.Value,
    value: { value: new Variant({ dataType, value }) },
  }],
});

const browse = (node) => new types.BrowseRequest({
  nodesToBrowse: [{
    nodeId: resolveNodeId(node),
    browseDirection: opcua.BrowseDirection.Forward,
    referenceTypeId: resolveNodeId("i=33"),
    includeSubtypes: true,
    resultMask: 63,
  }],
});

const names = (result) =>
  result.references.map((r) => `${r.browseName.name}:${r.nodeClass}:${r.nodeId.toString()}`).join(",");

async function main() {
  const endpoint = process.argv[2];
  const first = await open(endpoint);
  // Before a session: every service but the session's own is refused.
  say("gated_read", await refusal(call(first, readValue("ns=4;s=GVL.n"))));
  say("gated_browse", await refusal(call(first, browse("i=85"))));
  const rejected = await session(first, endpoint, "user");
  say("user_token", rejected.activated);
  say("after_user_token", await refusal(call(first, readValue("ns=4;s=GVL.n"), rejected.token)));
  const { created, token, activated } = await session(first, endpoint, "anonymous");
  say("endpoints", created.serverEndpoints.map((e) =>
    `${e.securityPolicyUri}|${e.securityMode}|${e.userIdentityTokens[0].policyId}`).join(","));
  say("activate", activated);

  const objects = await call(first, browse("i=85"), token);
  say("browse_objects", names(objects.results[0]));
  say("browse_gvl", names((await call(first, browse("ns=4;s=GVL"), token)).results[0]));
  say("browse_a", names((await call(first, browse("ns=4;s=GVL.a"), token)).results[0]));
  say("browse_other_ns", (await call(first, browse("ns=2;s=GVL"), token)).results[0].references.length);

  const request = readValue("ns=4;s=GVL.n");
  const read = await call(first, request, token);
  say("read", `${read.results[0].value.dataType}:${read.results[0].value.value}`);
  say("handle_echoed", read.responseHeader.requestHandle === request.requestHeader.requestHandle);
  say("mismatch", (await call(first, write("ns=4;s=GVL.n", DataType.Int16, 1), token)).results[0].name);
  say("unknown", (await call(first, write("ns=4;s=Nope", DataType.Int32, 1), token)).results[0].name);
  say("write", (await call(first, write("ns=4;s=GVL.n", DataType.Int32, 42), token)).results[0].name);

  // A second client on a channel and session of its own sees the first one's write.
  const second = await open(endpoint);
  const other = await session(second, endpoint, "anonymous");
  const seen = await call(second, readValue("ns=4;s=GVL.n"), other.token);
  say("second_reads", seen.results[0].value.value);
  say("close", status(await call(first, new types.CloseSessionRequest({ deleteSubscriptions: true }), token)));
  say("after_close", await refusal(call(first, readValue("ns=4;s=GVL.n"), token)));
  await new Promise((resolve) => first.close(resolve));
  await new Promise((resolve) => second.close(resolve));

  // The high-level client: GetEndpoints first, then a session of its own.
  const pki = process.argv[3];
  const client = opcua.OPCUAClient.create({
    clientCertificateManager: new opcua.OPCUACertificateManager({ rootFolder: pki }),
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0 },
  });
  await client.connect(endpoint);
  const highLevel = await client.createSession();
  const value = await highLevel.read({ nodeId: "ns=4;s=GVL.a.x", attributeId: AttributeIds.Value });
  say("client_read", value.value.value);
  say("client_write", (await highLevel.write({
    nodeId: "ns=4;s=GVL.a.x", attributeId: AttributeIds.Value,
    value: { value: { dataType: DataType.Double, value: 9.5 } },
  })).name);
  const listed = await highLevel.browse("ns=4;s=GVL");
  say("client_browse", listed.references.map((r) => r.browseName.name).join(","));
  await highLevel.close();
  await client.disconnect();
  say("done", "yes");
}

main().then(() => process.exit(0)).catch((e) => {
  say("error", String(e && e.message || e).replace(/\n/g, " "));
  process.exit(1);
});
