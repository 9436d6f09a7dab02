// The editor's shell: top bar (File menu, pages, path, Save, theme), window buttons, status bar.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Banner, Button, IconButton, TextField } from "../ui/index.ts";
import { pageServer } from "../server/page_server.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { chooseTheme, currentTheme } from "../screens/theme.ts";
import { DesignPage } from "../design/DesignPage.tsx";
import { readStored, writeStored } from "../server/storage.ts";
import { EngineStatus } from "../pages/EngineStatus.tsx";
import { AskDialog } from "./AskDialog.tsx";
import { TimeoutNotice } from "../screens/TimeoutNotice.tsx";
import { UPDATE_HIDDEN_KEY, updateNotice, type UpdateNotice } from "./update_notice.ts";
import * as files from "./file_actions.ts";
import { inspectionFolderName } from "./file_actions.ts";
import { hostChannel, inDesktopWindow, opaqueHex } from "./window_host.ts";
import { ExamplesDialog } from "./ExamplesDialog.tsx";
import { DOCS_EVENT, docsAddress, docsSlugOfLink, openDocs } from "./docs_layer.ts";
import { FileMenu } from "./FileMenu.tsx";
import { ProjectBrowser, type BrowserPurpose } from "./ProjectBrowser.tsx";
import { shownPath } from "./browse_listing.ts";
import { FirstScreen } from "./FirstScreen.tsx";
import { lineScreenAddress } from "./line_screen.ts";
import type { PageProps } from "./page_props.ts";
import { CameraPage, CommsPage, GymPage, HmiDesignPage, NodeBuilderPage, TargetPage, useTraining } from "./lazy_pages.tsx";

export const PAGES: [string, string][] = [
  ["Design", "Build the inspection: the nodes, what they look at, and what they decide."],
  ["HMI", "Lay out the screen for the line, and see it as the line will."],
  [
    "Camera",
    "Set up the cameras wired to this computer, or to a machine paired on the Target page: find them, name them, aim them, and set what they are doing. Leaving this page stops the live view.",
  ],
  ["Target", "Choose which machine runs an inspection, send it there, and type a command."],
  ["Communications", "Connect to the PLC, see what the inspection and the line say to each other, and try it."],
  ["Node Builder", ""],
  ["Gym", "Train a model of your own for a cnn node, from pictures of your own parts."],
];

type Dialog = "discard" | "closing" | "examples" | BrowserPurpose | null;


export function Shell() {
  const server = pageServer();
  const desktop = inDesktopWindow(window);
  const host = hostChannel(window);
  const [pipeline, setPipeline] = useState(() => shownPath(new URLSearchParams(location.search).get("pipeline") ?? ""));
  const [typed, setTyped] = useState(pipeline);
  const [page, setPage] = useState("Design");
  const [selected, setSelected] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  // The draft working copy the edits go to, as `draft` reports it.
  const [editing, setEditing] = useState("");
  const [message, setMessage] = useState("");
  // Why the last Save wrote nothing, shown beside the button until a save or discard goes through.
  const [saveRefusal, setSaveRefusal] = useState("");
  // The refusal is a layer fixed to the window under the Save button, as the File menu is: the top
  // bar clips what stands out of it.
  const saveArea = useRef<HTMLSpanElement>(null);
  const [refusalPlace, setRefusalPlace] = useState({ top: 0, right: 0 });
  useLayoutEffect(() => {
    if (!saveRefusal || !saveArea.current) return;
    const area = saveArea.current.getBoundingClientRect();
    setRefusalPlace({ top: area.bottom + 4, right: document.documentElement.clientWidth - area.right });
  }, [saveRefusal]);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [theme, setTheme] = useState(currentTheme());
  const [maximized, setMaximized] = useState(false);
  const [update, setUpdate] = useState<UpdateNotice>();
  const [variant, setVariant] = useState<string>();
  // Counts the times the draft was replaced under the Design page (a discard).
  const [revision, setRevision] = useState(0);
  // The documentation page shown over the editor, when it is open.
  const [docs, setDocs] = useState<string | null>(null);
  // A training run goes on whichever page is shown; the Gym button carries a dot while it does.
  const training = useTraining();
  // The Camera and Target pages share one view: once shown they stay mounted, hidden while another
  // page is shown, so switching between pages keeps what they hold.
  const [kept, setKept] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    if ((page === "Camera" || page === "Target" || page === "Design") && !kept.has(page)) setKept(new Set([...kept, page]));
  }, [page, kept]);

  // Links within the editor name a page by the address's hash ("#camera", "#node-builder").
  useEffect(() => {
    const onHash = () => {
      const wanted = decodeURIComponent(location.hash.slice(1)).replace(/-/g, " ").toLowerCase();
      const found = PAGES.find(([name]) => name.toLowerCase() === wanted);
      if (!found) return;
      setPage(found[0]);
      history.replaceState(null, "", location.pathname + location.search);
    };
    onHash();
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, []);

  useEffect(() => {
    const onDocs = (event: Event) => setDocs((event as CustomEvent<string>).detail ?? "");
    // The viewer inside the layer asks to close it when Escape is pressed there.
    const onViewer = (event: MessageEvent) => {
      if (event.origin === location.origin && (event.data as { docs?: unknown })?.docs === "close") setDocs(null);
    };
    const onEscape = (event: KeyboardEvent) => event.key === "Escape" && setDocs(null);
    // A plain click on a link to the documentation anywhere in the editor opens the layer; a click
    // that asks for a new tab or window keeps the browser's own way.
    const onLink = (event: MouseEvent) => {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
      const link = (event.target as Element | null)?.closest?.("a[href]");
      const slug = link ? docsSlugOfLink((link as HTMLAnchorElement).href, location.href) : undefined;
      if (slug === undefined) return;
      event.preventDefault();
      setDocs(slug);
    };
    window.addEventListener(DOCS_EVENT, onDocs);
    window.addEventListener("message", onViewer);
    window.addEventListener("keydown", onEscape);
    document.addEventListener("click", onLink, true);
    return () => {
      window.removeEventListener(DOCS_EVENT, onDocs);
      window.removeEventListener("message", onViewer);
      window.removeEventListener("keydown", onEscape);
      document.removeEventListener("click", onLink, true);
    };
  }, []);

  // The open inspection is remembered in the address, so a reload opens it again.
  useEffect(() => {
    const address = new URL(location.href);
    if (pipeline) address.searchParams.set("pipeline", pipeline);
    else address.searchParams.delete("pipeline");
    history.replaceState(null, "", address);
    setSelected(null);
    setEditing("");
    setVariant(undefined);
  }, [pipeline]);

  const post = useCallback((message: unknown) => host?.postMessage(message), [host]);

  // The draft's state, read once the edits running now have finished; an answer for an
  // inspection that is no longer open is dropped.
  const openNow = useRef(pipeline);
  openNow.current = pipeline;
  const refreshDraft = useCallback(async () => {
    if (!pipeline) return setDirty(false);
    const draft = (await server
      .freshRead(() => server.runVerbJson(["draft", pipeline]), () => openNow.current === pipeline)
      .catch(() => ({}))) as { changed?: boolean; editing?: string };
    if (openNow.current !== pipeline) return;
    setDirty(draft.changed === true);
    setEditing(typeof draft.editing === "string" ? draft.editing : pipeline);
  }, [server, pipeline]);

  // Another inspection opened has no refusal of its own yet.
  useEffect(() => setSaveRefusal(""), [pipeline]);
  // Every page's verb that changes the inspection tells the shell, which reads the draft again.
  useEffect(() => server.inspectionChanged.add(() => void refreshDraft()), [server, refreshDraft]);
  // Arriving on another page reads it again as well, so the top bar never lags behind a page.
  useEffect(() => void refreshDraft(), [page, refreshDraft]);

  useEffect(() => {
    void refreshDraft();
    void server
      .health()
      .then((health) => setUpdate(updateNotice(health.latest, health.release, readStored("local", UPDATE_HIDDEN_KEY))))
      .catch(() => undefined);
  }, [refreshDraft, server]);

  const draftCommand = useCallback(
    async (flag: "--save" | "--discard") => {
      await server.flushWriters();
      const argv = ["draft", pipeline, flag];
      const answer = await server.runVerb(argv);
      if (answer.exit !== 0) {
        if (flag === "--save") setSaveRefusal(failedVerbMessage(argv, answer));
        else setMessage(failedVerbMessage(argv, answer));
        return false;
      }
      setMessage("");
      setSaveRefusal("");
      await refreshDraft();
      if (flag === "--discard") setRevision((now) => now + 1);
      return true;
    },
    [server, pipeline, refreshDraft],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey && event.key.toLowerCase() === "s") {
        event.preventDefault();
        if (dirty) void draftCommand("--save");
      }
      const typing = event.target instanceof HTMLElement && event.target.closest("input, textarea, [contenteditable]");
      if (event.ctrlKey && event.key.toLowerCase() === "o" && !typing) {
        event.preventDefault();
        setDialog("open");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dirty, draftCommand]);

  // Escape puts the refusal beside Save away, where no dialog or documentation is open to take it:
  // nothing is saved or discarded, and the next Save that cannot write says why again.
  useEffect(() => {
    if (!saveRefusal || dialog !== null || docs !== null) return;
    const onEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) setSaveRefusal("");
    };
    window.addEventListener("keydown", onEscape);
    return () => window.removeEventListener("keydown", onEscape);
  }, [saveRefusal, dialog, docs]);

  // The title bar's colour goes to the host whenever the theme changes, when it is opaque.
  useEffect(() => {
    if (!desktop) return;
    const bar = document.querySelector(".shell-bar");
    const colour = bar ? opaqueHex(getComputedStyle(bar).backgroundColor) : undefined;
    if (colour) post({ window: "colour", value: colour });
  }, [theme, desktop, post]);

  useEffect(() => {
    if (!host) return;
    const onMessage = (event: { data: unknown }) => {
      const data = (typeof event.data === "string" ? JSON.parse(event.data) : event.data) as Record<string, unknown>;
      if (data?.window === "state") setMaximized(data.maximized === true);
      if (data?.window === "closing") {
        post({ window: "asking" });
        setDialog("closing");
      }
    };
    host.addEventListener("message", onMessage);
    return () => host.removeEventListener("message", onMessage);
  }, [host, post]);

  const quit = () => post({ window: "quit" });
  const reload = () => {
    const shown = pipeline;
    setPipeline("");
    setTimeout(() => setPipeline(shown));
  };
  const chooser = useRef<HTMLInputElement>(null);
  // Opens a path a command answered (the last line of its output) and shows it in the field as
  // the user would type it: answers such as Save as and `target pull` write a Windows path with "/".
  const open = (path: string) => {
    const opened = shownPath(path.split("\n").pop()?.trim() ?? path);
    setTyped(opened);
    setPipeline(opened);
  };
  // Runs one File menu action, showing its failure at the top of the page.
  const act = (action: () => Promise<void>) =>
    void action().then(
      () => setMessage(""),
      (error: unknown) => setMessage(error instanceof Error ? error.message : String(error)),
    );

  const pageProps: PageProps = {
    server,
    pipeline,
    editing,
    onEdited: () => void refreshDraft(),
    onOpenPage: (name, node) => {
      setPage(name);
      if (node !== undefined) setSelected(node);
    },
  };

  return (
    <div className="shell">
      <header className="shell-bar">
        <input
          ref={chooser}
          type="file"
          accept=".velmor"
          hidden
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file)
              act(async () => {
                open(await files.openPackage(server, file, pipeline));
                setDialog(null);
              });
          }}
        />
        <FileMenu
          items={[
            { label: "New inspection…", act: () => setDialog("new") },
            { label: "Open project…", title: "Ctrl+O", act: () => setDialog("open") },
            { label: "Open example…", act: () => setDialog("examples") },
            "-",
            { label: "Save as…", disabled: !pipeline, act: () => setDialog("save-as") },
            { label: "Reload from disk", disabled: !pipeline, act: reload },
            { label: "Discard changes…", disabled: !pipeline, act: () => setDialog("discard") },
            "-",
            { label: "Export project…", disabled: !pipeline, act: () => act(() => files.exportProject(server, pipeline, false)) },
            {
              label: "Export project with sources…",
              disabled: !pipeline,
              act: () => act(() => files.exportProject(server, pipeline, true)),
            },
            { label: "Export pipeline.toml…", disabled: !pipeline, act: () => act(() => files.exportPipelineToml(server, pipeline)) },
            "-",
            {
              label: "Open the line screen",
              disabled: !pipeline,
              title: "The operator screen of this inspection, as the line shows it, in a tab of its own.",
              act: () => void window.open(lineScreenAddress(pipeline), "_blank", "noopener"),
            },
          ]}
        />
        <nav className="shell-pages" aria-label="Pages">
          {PAGES.map(([name, tip]) => (
            <Button key={name} tone="quiet" title={tip || undefined} aria-pressed={page === name} onClick={() => setPage(name)}>
              {name}
              {name === "Gym" && training.running ? <span className="gym-dot" role="img" aria-label="A training run is going" title="A training run is going" /> : null}
            </Button>
          ))}
        </nav>
        <TextField
          inline
          label="Inspection"
          className="shell-path-field"
          value={typed}
          placeholder="No inspection open"
          title="Type a path to open another."
          onChange={setTyped}
          onKeyDown={(event) => event.key === "Enter" && setPipeline(typed)}
        />
        {dirty ? <span className="shell-dirty" role="img" aria-label="Unsaved changes" title="Unsaved changes" /> : null}
        <span ref={saveArea} className="shell-save">
          <Button tone="primary" disabled={!dirty} title="Ctrl+S" onClick={() => void draftCommand("--save")}>
            Save
          </Button>
          {saveRefusal ? (
            <span role="alert" className="shell-save-refusal" style={refusalPlace}>
              <span className="shell-save-refusal-text">{saveRefusal}</span>
              <IconButton
                className="shell-save-refusal-close"
                label="Put this away"
                title="Put this away (Escape). Nothing is saved or discarded; the next Save that cannot write says why again."
                icon="×"
                onClick={() => setSaveRefusal("")}
              />
            </span>
          ) : null}
        </span>
        <Button tone="quiet" title="The documentation: every node, page and command (Escape closes it)" onClick={() => openDocs()}>
          Help
        </Button>
        <Button
          tone="quiet"
          title={theme === "light" ? "Switch to the dark theme" : "Switch to the light theme"}
          onClick={() => {
            const next = theme === "light" ? "dark" : "light";
            chooseTheme(next); // sets data-theme on the document
            setTheme(next);
          }}
        >
          {theme === "light" ? "Dark" : "Light"}
        </Button>
        {desktop ? (
          <span className="window-buttons">
            <IconButton label="Minimize" icon="–" onClick={() => post({ window: "minimize" })} />
            <IconButton label={maximized ? "Restore" : "Maximize"} icon="□" onClick={() => post({ window: "maximize" })} />
            <IconButton label="Close" icon="×" onClick={() => post({ window: "close" })} />
          </span>
        ) : null}
      </header>
      <TimeoutNotice />
      {message ? (
        <Banner tone="danger" className="shell-message">
          {message}
        </Banner>
      ) : null}
      <main className="shell-page">
        {page === "Design" && !pipeline ? (
          <FirstScreen server={server} onOpenProject={() => setDialog("open")} onNewInspection={() => setDialog("new")} onOpen={open} />
        ) : null}
        {/* Kept while another page is shown, so the Assistant tab's conversation lives on. */}
        {pipeline && (kept.has("Design") || page === "Design") ? (
          <div className="shell-kept" hidden={page !== "Design"}>
            <DesignPage
              server={server}
              pipeline={editing}
              selected={selected}
              onSelect={setSelected}
              onEdited={() => void refreshDraft()}
              onVariant={setVariant}
              revision={revision}
              visible={page === "Design"}
            />
          </div>
        ) : null}
        {page === "Design" ? null : page === "Gym" ? (
          <GymPage server={server} pipeline={pipeline} editing={editing} onEdited={() => void refreshDraft()} revision={revision} />
        ) : page === "HMI" ? (
          <HmiDesignPage {...pageProps} />
        ) : page === "Communications" ? (
          <CommsPage {...pageProps} />
        ) : page === "Node Builder" ? (
          <NodeBuilderPage {...pageProps} />
        ) : null}
        {kept.has("Camera") || page === "Camera" ? (
          <div className="shell-kept" hidden={page !== "Camera"}>
            <CameraPage {...pageProps} visible={page === "Camera"} />
          </div>
        ) : null}
        {kept.has("Target") || page === "Target" ? (
          <div className="shell-kept" hidden={page !== "Target"}>
            <TargetPage {...pageProps} visible={page === "Target"} dirty={dirty} onOpenInspection={(path) => { open(path); setPage("Design"); }} />
          </div>
        ) : null}
      </main>
      <footer className="shell-status">
        {dirty ? <span>Unsaved changes</span> : null}
        {variant ? <span className="shell-variant" title="The variant the inspection runs as">{variant}</span> : null}
        <EngineStatus />
        {update ? (
          <span className={update.mustUpdate ? "update update-must" : "update"}>
            <a href={update.url} target="_blank" rel="noreferrer" title={`Velmor ${update.version} is out`}>
              ↑ {update.version}
            </a>
            <Button
              onClick={() => {
                writeStored("local", UPDATE_HIDDEN_KEY, update.version);
                setUpdate(undefined);
              }}
            >
              Hide
            </Button>
          </span>
        ) : null}
      </footer>
      {dialog === "examples" ? (
        <ExamplesDialog
          server={server}
          onOpen={(path) => {
            setDialog(null);
            open(path);
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog === "open" || dialog === "new" || dialog === "save-as" ? (
        <ProjectBrowser
          server={server}
          purpose={dialog}
          start={pipeline && dialog !== "new" ? files.parentFolder(pipeline) : undefined}
          name={dialog === "save-as" ? `${inspectionFolderName(pipeline)}-copy` : ""}
          onOpen={(path) => {
            setDialog(null);
            open(path);
          }}
          onOpenPackage={async (path, fileName) => {
            open(await files.unpackPackage(server, path, fileName, pipeline));
            setDialog(null);
          }}
          onUpload={() => chooser.current?.click()}
          onMake={async (name, folder) => {
            const made =
              dialog === "new" ? await files.newInspection(server, name, folder) : await files.saveAs(server, pipeline, name, folder);
            setDialog(null);
            open(made);
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {docs !== null ? (
        <div className="docs-layer" role="dialog" aria-label="Documentation">
          <IconButton className="docs-layer-close" label="Close (Escape)" icon="×" onClick={() => setDocs(null)} />
          <iframe title="Documentation" src={docsAddress(docs)} />
        </div>
      ) : null}
      {dialog === "discard" ? (
        <AskDialog
          title="Discard changes?"
          text="Every change since the last save is thrown away. This cannot be undone."
          choices={[{ label: "Discard changes", act: () => void draftCommand("--discard").then(() => setDialog(null)) }]}
          onCancel={() => setDialog(null)}
        />
      ) : null}
      {dialog === "closing" && dirty ? (
        <AskDialog
          title="Save changes before closing?"
          text={`${inspectionFolderName(pipeline)} has changes that are not saved. If you don't save them, they are lost.`}
          choices={[
            { label: "Save", act: () => void draftCommand("--save").then((ok) => ok && quit()) },
            { label: "Don't save", act: () => void draftCommand("--discard").then((ok) => ok && quit()) },
          ]}
          onCancel={() => setDialog(null)}
        />
      ) : null}
      {dialog === "closing" && !dirty ? (
        <AskDialog
          title="Close Velmor?"
          text="Anything running here stops too."
          choices={[{ label: "Close Velmor", act: quit }]}
          onCancel={() => setDialog(null)}
        />
      ) : null}
    </div>
  );
}
