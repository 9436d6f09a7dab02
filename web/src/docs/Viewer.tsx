// The documentation viewer: the index of areas and pages, the search, and one page drawn from its
// Markdown. The page shown is the address's hash ("#nodes/tolerance"), so links between pages,
// the browser's back button and bookmarks all work, inside the editor's layer as well.
import { Fragment, useEffect, useMemo, useState, type ReactNode } from "react";
import { chooseTheme, currentTheme, type Theme } from "../screens/theme.ts";
import { parseMarkdown, type Block, type Inline } from "./markdown.ts";
import { resolveLink, searchDocs, type DocIndex } from "./search.ts";

// The folder the documentation is served from, whichever of /docs, /docs/ or /docs/index.html
// opened the viewer.
export function docsBase(path: string): string {
  if (path.endsWith("/index.html")) return path.slice(0, -"index.html".length);
  return path.endsWith("/") ? path : `${path}/`;
}

const BASE = docsBase(window.location.pathname);
const FIRST_PAGE = "start/what-is-velmor";

function slugOfHash(): string {
  const hash = decodeURIComponent(window.location.hash.replace(/^#/, ""));
  return hash === "" ? FIRST_PAGE : hash;
}

// A picture of a page: screenshots come in a dark and a light form, the theme picks one.
function pictureSource(fromSlug: string, src: string, theme: Theme): string {
  const target = resolveLink(fromSlug, src);
  if (target.kind === "outside") return src;
  const path = target.slug.replace(/\.webp$/, "");
  return `${BASE}md/${path.startsWith("shots/") ? `${path}-${theme}.webp` : `${path}.webp`}`;
}

function InlineView({ items, slug, theme }: { items: Inline[]; slug: string; theme: Theme }): ReactNode {
  return items.map((item, key) => {
    switch (item.kind) {
      case "text":
        return <Fragment key={key}>{item.text}</Fragment>;
      case "code":
        return <code key={key}>{item.text}</code>;
      case "strong":
        return <strong key={key}><InlineView items={item.children} slug={slug} theme={theme} /></strong>;
      case "em":
        return <em key={key}><InlineView items={item.children} slug={slug} theme={theme} /></em>;
      case "image":
        return <img key={key} alt={item.alt} src={pictureSource(slug, item.src, theme)} />;
      case "link": {
        const target = resolveLink(slug, item.href);
        const href = target.kind === "page" ? `#${target.slug}` : target.href;
        const outside = target.kind === "outside" && !href.startsWith("#");
        return (
          <a key={key} href={href} {...(outside ? { target: "_blank", rel: "noreferrer" } : {})}>
            <InlineView items={item.children} slug={slug} theme={theme} />
          </a>
        );
      }
    }
  });
}

function BlocksView({ blocks, slug, theme }: { blocks: Block[]; slug: string; theme: Theme }): ReactNode {
  return blocks.map((block, key) => {
    const inline = (items: Inline[]) => <InlineView items={items} slug={slug} theme={theme} />;
    switch (block.kind) {
      case "heading": {
        const Tag = `h${Math.min(block.level, 6)}` as "h1";
        return <Tag key={key}>{inline(block.children)}</Tag>;
      }
      case "paragraph":
        return <p key={key}>{inline(block.children)}</p>;
      case "code":
        return <pre key={key}><code>{block.text}</code></pre>;
      case "quote":
        return <blockquote key={key}><BlocksView blocks={block.children} slug={slug} theme={theme} /></blockquote>;
      case "list": {
        const Tag = block.ordered ? "ol" : "ul";
        return (
          <Tag key={key}>
            {block.items.map((item, at) => (
              <li key={at}><BlocksView blocks={item} slug={slug} theme={theme} /></li>
            ))}
          </Tag>
        );
      }
      case "table":
        return (
          <table key={key}>
            <thead><tr>{block.head.map((cell, at) => <th key={at}>{inline(cell)}</th>)}</tr></thead>
            <tbody>
              {block.rows.map((row, at) => (
                <tr key={at}>{row.map((cell, c) => <td key={c}>{inline(cell)}</td>)}</tr>
              ))}
            </tbody>
          </table>
        );
    }
  });
}

async function fetchText(path: string): Promise<string> {
  const answer = await fetch(`${BASE}${path}`, { credentials: "same-origin" });
  if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
  return answer.text();
}

export function Viewer() {
  const [index, setIndex] = useState<DocIndex | null>(null);
  const [slug, setSlug] = useState(slugOfHash);
  const [page, setPage] = useState<{ slug: string; blocks: Block[] } | { slug: string; missing: true } | null>(null);
  const [query, setQuery] = useState("");
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const [failure, setFailure] = useState("");

  useEffect(() => {
    fetchText("pages.json")
      .then((text) => setIndex(JSON.parse(text) as DocIndex))
      .catch((error: Error) => setFailure(`The documentation index did not load (${error.message}).`));
    const follow = () => setSlug(slugOfHash());
    const close = (event: KeyboardEvent) => {
      // Inside the editor's layer, Escape asks the editor to close it.
      if (event.key === "Escape" && window.parent !== window) {
        window.parent.postMessage({ docs: "close" }, window.location.origin);
      }
    };
    window.addEventListener("hashchange", follow);
    window.addEventListener("keydown", close);
    return () => {
      window.removeEventListener("hashchange", follow);
      window.removeEventListener("keydown", close);
    };
  }, []);

  useEffect(() => {
    let current = true;
    fetchText(`md/${slug}.md`)
      .then((text) => current && setPage({ slug, blocks: parseMarkdown(text) }))
      .catch(() => current && setPage({ slug, missing: true }));
    window.scrollTo(0, 0);
    return () => {
      current = false;
    };
  }, [slug]);

  const hits = useMemo(() => (index && query.trim() ? searchDocs(query, index) : null), [index, query]);
  const entry = index?.pages.find((candidate) => candidate.slug === slug);
  useEffect(() => {
    document.title = entry ? `${entry.title} · Velmor documentation` : "Velmor documentation";
  }, [entry]);

  const switchTheme = () => {
    const next: Theme = theme === "dark" ? "light" : "dark";
    chooseTheme(next);
    setTheme(next);
  };

  return (
    <div className="docs">
      <nav className="docs-index" aria-label="Pages">
        <div className="docs-bar">
          <a className="docs-home" href={`#${FIRST_PAGE}`}>Velmor documentation</a>
          <button type="button" className="docs-theme" onClick={switchTheme} title="Light or dark">
            {theme === "dark" ? "Light" : "Dark"}
          </button>
        </div>
        <input
          type="search"
          className="docs-search"
          placeholder="Search the documentation"
          aria-label="Search the documentation"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {failure && <p className="docs-failure">{failure}</p>}
        {hits ? (
          <ol className="docs-hits">
            {hits.length === 0 && <li className="docs-none">No page matches.</li>}
            {hits.map((hit) => (
              <li key={hit.slug}>
                <a href={`#${hit.slug}`} onClick={() => setQuery("")}>{hit.title}</a>
                <span>{hit.summary}</span>
              </li>
            ))}
          </ol>
        ) : (
          index?.areas.map((area) => (
            <section key={area.id}>
              <h2>{area.title}</h2>
              <ul>
                {index.pages
                  .filter((candidate) => candidate.area === area.id)
                  .map((candidate) => (
                    <li key={candidate.slug}>
                      <a href={`#${candidate.slug}`} aria-current={candidate.slug === slug ? "page" : undefined}>
                        {candidate.title}
                      </a>
                    </li>
                  ))}
              </ul>
            </section>
          ))
        )}
      </nav>
      <main className="docs-page">
        {page && "missing" in page && <p className="docs-failure">There is no page {page.slug}.</p>}
        {page && "blocks" in page && <BlocksView blocks={page.blocks} slug={page.slug} theme={theme} />}
      </main>
    </div>
  );
}
