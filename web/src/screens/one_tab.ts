// One editor tab at a time: each editor page announces itself on a broadcast channel with an
// identity of its own; a page that hears another one is the older and gives way: it tries to
// close its window and, where the browser keeps it open, covers itself with a notice whose
// button reloads it, which announces it in turn.

export const EDITOR_CHANNEL = "velmor-editor";
export const OTHER_TAB_TEXT = "Velmor is open in another tab. Only one tab can edit at a time.";
export const USE_HERE_TEXT = "Use here";

export function claimTheOnlyTab(): void {
  if (typeof BroadcastChannel === "undefined") return;
  const identity = crypto.randomUUID();
  const channel = new BroadcastChannel(EDITOR_CHANNEL);
  channel.onmessage = (message: MessageEvent) => {
    const data = message.data as { editor?: unknown } | null;
    if (!data || typeof data.editor !== "string" || data.editor === identity) return;
    giveWay();
  };
  channel.postMessage({ editor: identity });
}

function giveWay(): void {
  window.close();
  // A window the script did not open stays open: then the page covers itself.
  if (document.getElementById("velmor-other-tab")) return;
  const cover = document.createElement("div");
  cover.id = "velmor-other-tab";
  cover.className = "other-tab-cover";
  cover.setAttribute("role", "alertdialog");
  const text = document.createElement("p");
  text.textContent = OTHER_TAB_TEXT;
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = USE_HERE_TEXT;
  button.onclick = () => window.location.reload();
  cover.append(text, button);
  document.body.append(cover);
}
