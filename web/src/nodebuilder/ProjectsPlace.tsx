// Projects: every node of this inspection, with rename, export, delete and import.
import { useRef, useState } from "react";
import { AskDialog } from "../shell/AskDialog.tsx";
import { offerDownload, type ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { messageOf } from "./node_context.ts";
import { nodeNameProblem } from "./node_name.ts";
import {
  buildText,
  checksText,
  deleteQuestion,
  editable,
  inUseRefusal,
  versionText,
  type NodeEntry,
} from "./node_list.ts";
import { Button, Table, TextField } from "../ui/index.ts";

export const EXPORT_BUDGET_MS = 60_000;
export const PACKAGE_EXTENSION = ".velmor";

interface ProjectsPlaceProps {
  server: ServerLayer;
  pipeline: string;
  nodes: NodeEntry[];
  checking: boolean;
  onDefine(node: NodeEntry): void;
  // The list changed; `chosen` is the id to choose afterwards, when one is.
  onChanged(chosen?: string): void;
  onOpenPage(page: string, node?: string): void;
}

// The message of a row's action, and the node it is about.
interface Said {
  id?: string;
  text: string;
  openOnDesign?: string;
}

export function ProjectsPlace({ server, pipeline, nodes, checking, onDefine, onChanged, onOpenPage }: ProjectsPlaceProps) {
  const [renaming, setRenaming] = useState<{ id: string; name: string }>();
  const [deleting, setDeleting] = useState<NodeEntry>();
  const [said, setSaid] = useState<Said>();
  const chooser = useRef<HTMLInputElement>(null);

  const run = async (id: string | undefined, argv: string[]): Promise<boolean> => {
    try {
      const answer = await server.runVerb(argv);
      if (answer.exit !== 0) {
        setSaid({ id, text: failedVerbMessage(argv, answer) });
        return false;
      }
      return true;
    } catch (error) {
      setSaid({ id, text: messageOf(error) });
      return false;
    }
  };

  const rename = async (node: NodeEntry, name: string) => {
    setRenaming(undefined);
    if (name === node.id) return;
    const problem = nodeNameProblem(name);
    if (problem) return setSaid({ id: node.id, text: problem });
    if (await run(node.id, ["node", "rename", pipeline, node.folder!, name, "--json"])) {
      setSaid(undefined);
      onChanged(name);
    }
  };

  const askDelete = (node: NodeEntry) => {
    if (node.usedBy.length > 0) {
      setSaid({ id: node.id, text: inUseRefusal(node.usedBy), openOnDesign: node.usedBy[0] });
      return;
    }
    setDeleting(node);
  };

  const remove = async (node: NodeEntry) => {
    setDeleting(undefined);
    if (await run(node.id, ["node", "rm", pipeline, node.folder!])) {
      setSaid(undefined);
      onChanged();
    }
  };

  const exportNode = async (node: NodeEntry) => {
    try {
      offerDownload(await server.exportNode(node.folder!, EXPORT_BUDGET_MS));
      setSaid(undefined);
    } catch (error) {
      setSaid({ id: node.id, text: messageOf(error) });
    }
  };

  const importFile = async (file: File) => {
    try {
      const uploaded = await server.upload(file, file.name);
      const answer = (await server.runVerbJson(["node", "import", pipeline, uploaded])) as { id?: unknown };
      const id = String(answer.id ?? "");
      setSaid({ text: `Imported ${id}.` });
      onChanged(id || undefined);
    } catch (error) {
      setSaid({ text: messageOf(error) });
    }
  };

  const saidHere = (id?: string) =>
    said && said.id === id ? (
      <p className="node-said" role={id ? "alert" : "status"}>
        {said.text}
        {said.openOnDesign ? (
          <Button onClick={() => onOpenPage("Design", said.openOnDesign)}>
            Open on Design
          </Button>
        ) : null}
      </p>
    ) : null;

  return (
    <section className="node-projects" aria-label="Projects">
      <h2>Projects</h2>
      {nodes.length === 0 ? (
        <div className="node-empty">
          <p>No node of your own yet</p>
          <p>
            A node of your own is kept in <code>nodes/</code> beside the inspection. New node starts one from a node that
            works.
          </p>
        </div>
      ) : (
        <Table>
          <thead>
            <tr>
              <th>Node</th>
              <th>Version</th>
              <th>Build</th>
              <th>Checks</th>
              <th>On the chart</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {nodes.map((node) => (
              <tr key={node.id}>
                <td>
                  {renaming?.id === node.id ? (
                    <form
                      onSubmit={(event) => {
                        event.preventDefault();
                        void rename(node, renaming.name.trim());
                      }}
                    >
                      <TextField
                        inline
                        label="New name"
                        autoFocus
                        value={renaming.name}
                        onChange={(name) => setRenaming({ id: node.id, name })}
                        onKeyDown={(event) => event.key === "Escape" && setRenaming(undefined)}
                      />
                      <Button type="submit">Rename</Button>
                    </form>
                  ) : editable(node) ? (
                    <Button tone="quiet" onClick={() => onDefine(node)}>
                      {node.id}
                    </Button>
                  ) : (
                    node.id
                  )}
                  {saidHere(node.id)}
                </td>
                <td>{versionText(node)}</td>
                <td>{buildText(node)}</td>
                <td>{checksText(node, checking)}</td>
                <td>
                  {node.usedBy.length > 0 ? (
                    <Button tone="quiet" onClick={() => onOpenPage("Design", node.usedBy[0])}>
                      {node.usedBy.join(", ")}
                    </Button>
                  ) : (
                    "not used"
                  )}
                </td>
                <td className="node-actions">
                  <Button disabled={!editable(node)} onClick={() => setRenaming({ id: node.id, name: node.id })}>
                    Rename
                  </Button>
                  <Button
                    title="Its source as one file, for another desk."
                    disabled={!editable(node)}
                    onClick={() => void exportNode(node)}
                  >
                    Export
                  </Button>
                  <Button disabled={!editable(node)} onClick={() => askDelete(node)}>
                    Delete
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </Table>
      )}
      <Button title="A node exported from another desk." onClick={() => chooser.current?.click()}>
        Import…
      </Button>
      <input
        ref={chooser}
        type="file"
        hidden
        accept={PACKAGE_EXTENSION}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (!file) return;
          if (!file.name.toLowerCase().endsWith(PACKAGE_EXTENSION)) {
            setSaid({ text: `${file.name} is not a node exported from a desk: its name ends in ${PACKAGE_EXTENSION}.` });
            return;
          }
          void importFile(file);
        }}
      />
      {saidHere(undefined)}
      {deleting ? (
        <AskDialog
          title={`Delete ${deleting.id}?`}
          text={deleteQuestion(deleting)}
          choices={[{ label: "Delete", act: () => void remove(deleting) }]}
          onCancel={() => setDeleting(undefined)}
        />
      ) : null}
    </section>
  );
}
