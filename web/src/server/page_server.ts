// The page's one server layer, made when the page loads: the token is read once, here.
import { ServerLayer } from "./client.ts";
import { readPageToken } from "./token.ts";

let layer: ServerLayer | undefined;

export function pageServer(): ServerLayer {
  layer ??= new ServerLayer(readPageToken(window.location, window.history), {
    fetch: (input, init) => window.fetch(input, init),
    WebSocket: window.WebSocket,
    location: window.location,
  });
  return layer;
}
