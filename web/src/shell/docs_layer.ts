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

// The page a link to the documentation viewer shows ("" for its first page), or undefined when
// the link leads elsewhere. `page` is the address of the editor's page, which the viewer sits
// beside.
export function docsSlugOfLink(link: string, page: string): string | undefined {
  let target: URL;
  let base: URL;
  try {
    target = new URL(link, page);
    base = new URL("docs/", page);
  } catch {
    return undefined;
  }
  if (target.origin !== base.origin) return undefined;
  const viewer = [base.pathname, `${base.pathname}index.html`, base.pathname.replace(/\/$/, "")];
  if (!viewer.includes(target.pathname)) return undefined;
  try {
    return decodeURIComponent(target.hash.slice(1));
  } catch {
    return target.hash.slice(1);
  }
}
