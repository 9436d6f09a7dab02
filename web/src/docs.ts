// The documentation viewer: the index of areas and pages, the search, and one page drawn from its
// Markdown. The page shown is the address's hash ("#nodes/tolerance"), so links between pages,
// the browser's back button and bookmarks all work, inside the editor's layer as well. Plain DOM
// and no framework, so a page is shown about as soon as its text has arrived.
import "./docs.css";
import { parseMarkdown } from "./docs/markdown.ts";
import { blockNodes, type Theme } from "./docs/render.ts";
import { searchDocs, type DocIndex } from "./docs/search.ts";
import { applyTheme, chooseTheme, currentTheme } from "./screens/theme.ts";

// The first page, asked for by the page itself before the viewer's code runs: its text so far,
// whether all of it is in or it failed, and the viewer's function told of every change.
interface EarlyPage {
  base: string;
  slug: string;
  text: string;
  done: boolean;
  failure: Error | null;
  heard: (() => void) | null;
}

declare global {
  interface Window {
    velmorDocsEarly?: EarlyPage;
  }
}

const FIRST_PAGE = "start/what-is-velmor";

function slugOfHash(): string {
  const hash = decodeURIComponent(window.location.hash.replace(/^#/, ""));
  return hash === "" ? FIRST_PAGE : hash;
}

// The page works out where it is served from and asks for the first page at once.
const early = window.velmorDocsEarly!;
const base = early.base;
let theme: Theme = currentTheme();
let index: DocIndex | null = null;
let shown = "";
let shownText = "";

function fetchText(path: string): Promise<string> {
  return fetch(`${base}${path}`, { credentials: "same-origin" }).then((got) => {
    if (!got.ok) throw new Error(`${path}: ${got.status}`);
    return got.text();
  });
}

function make<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, content = ""): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (content) made.textContent = content;
  return made;
}

applyTheme(theme);
const root = document.getElementById("root")!;
const shell = make("div", "docs");
const nav = make("nav", "docs-index");
nav.setAttribute("aria-label", "Pages");
const bar = make("div", "docs-bar");
const home = make("a", "docs-home", "Velmor documentation");
home.href = `#${FIRST_PAGE}`;
const themeButton = make("button", "docs-theme");
themeButton.type = "button";
themeButton.title = "Light or dark";
bar.append(home, themeButton);
const search = make("input", "docs-search");
search.type = "search";
search.placeholder = "Search the documentation";
search.setAttribute("aria-label", "Search the documentation");
const failure = make("p", "docs-failure");
failure.hidden = true;
const listing = make("div", "docs-listing");
nav.append(bar, search, failure, listing);
const main = make("main", "docs-page");
shell.append(nav, main);
// The viewer goes into the page with its first page drawn in it, so the browser lays out the
// page once, with its text, rather than an empty viewer first; a page slow to come has the viewer
// shown without it after a moment.
const SHOW_EMPTY_AFTER_MS = 100;
function putInPage(): void {
  if (!shell.isConnected) root.replaceChildren(shell);
}
setTimeout(putInPage, SHOW_EMPTY_AFTER_MS);

function drawThemeButton(): void {
  themeButton.textContent = theme === "dark" ? "Light" : "Dark";
}

function link(slug: string, title: string): HTMLAnchorElement {
  const made = make("a", "", title);
  made.href = `#${slug}`;
  if (slug === shown) made.setAttribute("aria-current", "page");
  return made;
}

function drawListing(): void {
  if (!index) return;
  const query = search.value.trim();
  if (query) {
    const hits = searchDocs(query, index);
    const list = make("ol", "docs-hits");
    if (hits.length === 0) list.append(make("li", "docs-none", "No page matches."));
    for (const hit of hits) {
      const item = make("li", "");
      const to = link(hit.slug, hit.title);
      to.addEventListener("click", () => {
        search.value = "";
        drawListing();
      });
      item.append(to, make("span", "", hit.summary));
      list.append(item);
    }
    listing.replaceChildren(list);
    return;
  }
  const sections = index.areas.map((area) => {
    const section = make("section", "");
    const list = make("ul", "");
    for (const page of index!.pages) {
      if (page.area !== area.id) continue;
      const item = make("li", "");
      item.append(link(page.slug, page.title));
      list.append(item);
    }
    section.append(make("h2", "", area.title), list);
    return section;
  });
  listing.replaceChildren(...sections);
}

function drawPage(slug: string, markdown: string | null): void {
  shown = slug;
  shownText = markdown ?? "";
  if (markdown === null) {
    main.replaceChildren(make("p", "docs-failure", `There is no page ${slug}.`));
  } else {
    main.replaceChildren(...blockNodes(parseMarkdown(markdown), { slug, base, theme }));
  }
  drawTitle();
  drawListing();
  putInPage();
}

// The tab's title: the shown page's, once the index names it.
function drawTitle(): void {
  const entry = index?.pages.find((page) => page.slug === shown);
  document.title = entry ? `${entry.title} · Velmor documentation` : "Velmor documentation";
}

let asked = 0;
// Settles once the page asked for is drawn (or could not be).
function showPage(slug: string): Promise<void> {
  const mine = ++asked;
  const shownNow = fetchText(`md/${slug}.md`)
    .then((markdown) => void (mine === asked && drawPage(slug, markdown)))
    .catch(() => void (mine === asked && drawPage(slug, null)));
  window.scrollTo(0, 0);
  return shownNow;
}

// The first page, as the page's own request brings it in: drawn from its whole lines as soon as
// the first of them are in (a line cut short could read as something else), and drawn again
// when the rest has come, if any has. Settles once all of it is drawn, or once another page is
// asked for.
function showArriving(page: EarlyPage): Promise<void> {
  const mine = ++asked;
  let drawn: number | null = null;
  return new Promise((settle) => {
    page.heard = () => {
      if (mine !== asked || page.failure || page.done) {
        page.heard = null;
        if (mine === asked && page.failure) drawPage(page.slug, null);
        else if (mine === asked && drawn !== page.text.length) drawPage(page.slug, page.text);
        settle();
      } else if (drawn === null) {
        const lines = page.text.lastIndexOf("\n") + 1;
        if (lines > 0) {
          drawn = lines;
          drawPage(page.slug, page.text.slice(0, lines));
        }
      }
    };
    page.heard();
  });
}

drawThemeButton();
themeButton.addEventListener("click", () => {
  theme = theme === "dark" ? "light" : "dark";
  chooseTheme(theme);
  drawThemeButton();
  // The screenshots follow the theme.
  if (shown) drawPage(shown, shownText);
});
search.addEventListener("input", drawListing);
window.addEventListener("hashchange", () => void showPage(slugOfHash()));
window.addEventListener("keydown", (event) => {
  // Inside the editor's layer, Escape asks the editor to close it.
  if (event.key === "Escape" && window.parent !== window) {
    window.parent.postMessage({ docs: "close" }, window.location.origin);
  }
});

const firstSlug = slugOfHash();
const firstShown = early.slug === firstSlug ? showArriving(early) : showPage(firstSlug);
// The index is asked for once the first page is drawn, which is what the reader waits for.
firstShown
  .then(() => fetchText("pages.json"))
  .then((body) => {
    index = JSON.parse(body) as DocIndex;
    drawTitle();
    drawListing();
  })
  .catch((error: Error) => {
    failure.textContent = `The documentation index did not load (${error.message}).`;
    failure.hidden = false;
  });
