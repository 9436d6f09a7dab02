// The documentation viewer, built on its own into one page: its script and its styles are written
// into docs/index.html itself, so a page is drawn once the HTML and that page's Markdown have
// arrived, with no module or stylesheet to fetch in between. It shares no chunk with the editor:
// the few lines of the theme it uses are carried twice. Run after the editor's build
// (vite.config.ts), into the same output folder.
import { dirname, join, resolve } from "node:path/posix";
import { fileURLToPath } from "node:url";
import { Script } from "node:vm";
import { defineConfig, type Plugin, type Rollup } from "vite";
import { pageTheme } from "./vite.config.page-theme.ts";

type OutputAsset = Rollup.OutputAsset;
type OutputBundle = Rollup.OutputBundle;
type OutputChunk = Rollup.OutputChunk;

const here = fileURLToPath(new URL(".", import.meta.url));

// The bundle's file that `reference` (as the page at `page` names it) is.
function fileOf(bundle: OutputBundle, page: string, reference: string): OutputChunk | OutputAsset {
  const name = join(dirname(page), reference);
  const file = bundle[name];
  if (!file) throw new Error(`${page} names ${reference}, which the build did not make`);
  return file;
}

// A script's text as the content of an HTML <script> element: "</script" would end the element,
// written "<\/script" it means the same inside a string, a template or a regular expression.
// "<!--" would change how the browser reads the rest, and is refused.
function scriptContent(code: string, name: string): string {
  if (code.includes("<!--")) throw new Error(`${name} holds "<!--", which cannot be put in a page`);
  return code.replace(/<\/(script)/gi, "<\\/$1");
}

function styleContent(css: string, name: string): string {
  if (/<\/style/i.test(css)) throw new Error(`${name} holds "</style", which cannot be put in a page`);
  return css;
}

// The viewer's module as a plain script at the end of the page's body: the browser runs it as soon
// as it has read it, rather than once the whole page has arrived and been read, as it would a
// module. Wrapped in a function of its own in strict mode, its names stay its own as a module's
// would; a module that could not be a plain script (an import, an export, an await outside a
// function) fails the build.
function classicScript(chunk: OutputChunk): string {
  if (chunk.imports.length > 0 || chunk.dynamicImports.length > 0 || chunk.exports.length > 0) {
    throw new Error(`${chunk.fileName} is not one module of its own`);
  }
  // Nearly every function of the viewer runs to draw its first page: the comment has the browser
  // compile them all with the script, while that page's text is on its way, rather than each one
  // when it is first called once the text is in.
  const code = `//# allFunctionsCalledOnLoad\n(() => {\n"use strict";\n${chunk.code}\n})();\n`;
  try {
    new Script(code, { filename: chunk.fileName });
  } catch (error) {
    throw new Error(`${chunk.fileName} cannot run as a plain script: ${(error as Error).message}`);
  }
  return `<script>${scriptContent(code, chunk.fileName)}</script>`;
}

// Writes every module script and stylesheet the pages load into the pages, and leaves their files
// out of the output.
function pagesCarryTheirCode(): Plugin {
  return {
    name: "velmor-pages-carry-their-code",
    enforce: "post",
    generateBundle(_options, bundle) {
      const pages = Object.values(bundle).filter((file): file is OutputAsset => file.type === "asset" && file.fileName.endsWith(".html"));
      const carried = new Set<string>();
      for (const page of pages) {
        let html = String(page.source);
        const scripts: string[] = [];
        html = html.replace(/\s*<script type="module" crossorigin src="([^"]+)"><\/script>/g, (_tag, src: string) => {
          const chunk = fileOf(bundle, page.fileName, src);
          if (chunk.type !== "chunk") throw new Error(`${src} is not a script`);
          carried.add(chunk.fileName);
          scripts.push(classicScript(chunk));
          return "";
        });
        html = html.replace(/<link rel="stylesheet" crossorigin href="([^"]+)">/g, (_tag, href: string) => {
          const sheet = fileOf(bundle, page.fileName, href);
          if (sheet.type !== "asset") throw new Error(`${href} is not a stylesheet`);
          carried.add(sheet.fileName);
          return `<style>${styleContent(String(sheet.source), sheet.fileName)}</style>`;
        });
        if (/<script\b[^>]*\bsrc=|<link\b[^>]*\b(?:stylesheet|modulepreload)\b/.test(html)) {
          throw new Error(`${page.fileName} still loads a script or a stylesheet of its own`);
        }
        const bodyEnd = html.lastIndexOf("</body>");
        if (scripts.length > 0 && bodyEnd < 0) throw new Error(`${page.fileName} has no </body> to put its script before`);
        if (scripts.length > 0) html = `${html.slice(0, bodyEnd)}  ${scripts.join("\n")}\n  ${html.slice(bodyEnd)}`;
        page.source = html;
      }
      for (const name of carried) delete bundle[name];
    },
  };
}

export default defineConfig({
  base: "./",
  // The editor's build has copied the public files already.
  publicDir: false,
  plugins: [pageTheme(), pagesCarryTheirCode()],
  build: {
    outDir: process.env.VELMOR_WEB_OUT ?? resolve(here, "dist"),
    emptyOutDir: false,
    assetsDir: "assets",
    modulePreload: false,
    target: "es2022",
    rollupOptions: {
      input: { docs: resolve(here, "docs/index.html") },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
