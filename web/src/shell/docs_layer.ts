// Opening the documentation over the editor: any part of the page asks with `openDocs`, the shell
// shows the layer.
export const DOCS_EVENT = "velmor-docs";

// Shows the documentation page `slug` ("nodes/tolerance"), or the first page when none is named.
export function openDocs(slug = ""): void {
  window.dispatchEvent(new CustomEvent<string>(DOCS_EVENT, { detail: slug }));
}

// The address of the viewer showing `slug`, relative to the editor's page.
export function docsAddress(slug: string): string {
  return slug ? `docs/index.html#${encodeURIComponent(slug).replace(/%2F/g, "/")}` : "docs/index.html";
}
