/*
 * Holds one fixed HTML page that tells a visitor the engine is running without its web editor and
 * describes the API routes and the token they need.
 */
#include "server/router.hpp"

namespace velmor::server {

// The raw string ends only at `)PAGE"`, so quotes, parentheses and backslashes in the page need no
// escaping, and whatever is typed in between, C++ comments included, becomes part of the page. The
// style is inline and no script, image or style sheet is loaded, so the page is complete in
// itself. It has characters beyond ASCII, such as the dash in the heading, which is why the
// charset is declared. A const at namespace scope is private to its source file unless an earlier
// declaration makes it extern, so such a declaration has to come from the included header.
const std::string_view API_PAGE = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Velmor</title>
<style>
  body { font-family: system-ui, sans-serif; max-width: 46rem; margin: 2rem auto; padding: 0 1rem;
         line-height: 1.5; color: #1d2329; background: #fbfbfa; }
  code, pre { font-family: ui-monospace, monospace; background: #eef0f2; border-radius: 3px; }
  code { padding: 0 0.25em; }
  pre { padding: 0.75rem; overflow-x: auto; }
  h2 { margin-top: 2rem; font-size: 1.15rem; }
</style>
</head>
<body>
<h1>Velmor — local API</h1>
<p>The engine is answering. The editor is not built into this program: build Velmor with its
web client (the <code>web/</code> sources, built before the program) and this same address
serves the editor. The API below works either way.</p>

<h2>Run a command: <code>POST /api/verb</code></h2>
<p>One route does most of the work. Send a JSON body such as</p>
<pre>{"argv": ["describe", "blob_analysis", "--json"]}</pre>
<p>with an optional <code>stdin</code> string, written to the command's standard input (this is
how <code>source --write</code> is given a whole document). The answer carries
<code>exit</code>, <code>stdout</code>, <code>stderr</code> and the equivalent
<code>velmor</code> command line. The exit code is part of the answer, not an error.</p>

<h2>Ask the assistant: <code>POST /api/assist</code></h2>
<p>Send <code>{"prompt": …, "resume": …}</code>. The answer comes minutes later as a stream
(<code>text/event-stream</code>): one data frame for each line of
<code>velmor assist --json</code>, ending in a done event that carries the session id the next
turn resumes. Closing the connection stops the turn. It is refused unless the server is bound
to a loopback address, because the session runs commands without asking.</p>

<h2>MCP: <code>POST /mcp</code></h2>
<p>An MCP host can use the same four tools as <code>velmor mcp</code>, one JSON-RPC message per
request; every write goes to a draft. Again only on a loopback address.</p>

<h2>The token</h2>
<p>Every route needs the token that <code>velmor serve</code> printed, as
<code>Authorization: Bearer …</code> or <code>?token=…</code>.</p>
</body>
</html>
)PAGE";

}  // namespace velmor::server
