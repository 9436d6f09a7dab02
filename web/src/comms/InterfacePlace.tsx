// The Interface place: what the PLC sends with each trigger (the Trigger node's fields) and what
// Velmor answers (the Send results node's fields), each row with where it is on the PLC.
import { useCallback, useEffect, useRef, useState } from "react";
import { offeredCandidates } from "../design/inspector/candidates.ts";
import { type GraphNode, type Variable, variablesOf } from "../design/inspector/records.ts";
import { editPath, type PageProps } from "../shell/page_props.ts";
import { type CommsServer, messageOf } from "./comms_server.ts";
import { answerMessage } from "./comms_words.ts";
import { EditText } from "./EditText.tsx";
import { Button, IconButton, SelectField, Table, TextField } from "../ui/index.ts";
import { chosenLink, interfaceNodes, readStatus, SEND_RESULTS_TYPE, type StatusLink, type StatusRead, TRIGGER_TYPE, useInspection } from "./interface_data.ts";
import {
  answerCandidates,
  changedFields,
  type Field,
  type FieldChange,
  fieldColumns,
  fieldsArgv,
  fieldsOf,
  fieldTypes,
  freeFieldName,
  plcRows,
  plcState,
  type PlcRow,
  requestReference,
  type Side,
  usedBy,
} from "./interface_fields.ts";
import { LinkChooser } from "./LinkChooser.tsx";
import { protocolLabel } from "./protocols.ts";

interface Props {
  at: CommsServer;
  page: PageProps;
}

// The headline's sentence about the chosen link's variables.
export function headline(link: StatusLink): { text: string; bad: boolean } {
  if (link.family === "telegram") return { text: "The request is one line of text and the answer one line back.", bad: false };
  const values = link.values ?? [];
  if (values.length === 0) return { text: "Not read yet.", bad: false };
  const missing = values.filter((reading) => reading.error).length;
  if (missing === 0) return { text: "Every variable below is on the PLC.", bad: false };
  return { text: `${missing} of these ${missing === 1 ? "is" : "are"} not on the PLC.`, bad: true };
}

export function InterfacePlace({ at, page }: Props) {
  const pipeline = editPath(page);
  const inspection = useInspection(at, pipeline);
  const [status, setStatus] = useState<StatusRead>({ state: "reading" });
  const [chosen, setChosen] = useState("");
  const [failure, setFailure] = useState("");
  const [variables, setVariables] = useState<Variable[]>([]);
  const [pending, setPending] = useState<Field | null>(null);
  const queue = useRef<Promise<unknown>>(Promise.resolve());

  const reread = useCallback(async () => {
    if (pipeline === "") return;
    setStatus({ state: "reading" });
    setStatus(await readStatus(at, pipeline));
  }, [at.server, pipeline]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => void reread(), [reread]);
  useEffect(() => {
    if (pipeline === "") return;
    at.server
      .runVerbJson(["variable", pipeline, "ls"])
      .then((json) => setVariables(variablesOf(json)))
      .catch(() => setVariables([]));
  }, [at.server, pipeline, inspection.graph]);

  if (page.pipeline === "") {
    return <p>Open an inspection first: this section is about its Trigger and Send results nodes.</p>;
  }

  const nodes: GraphNode[] = inspection.graph?.node ?? [];
  const links = status.state === "read" ? status.links : [];
  const link = chosenLink(links, chosen);
  const own = interfaceNodes(inspection.graph);
  const nodeOf = (id: string | undefined, type: string) =>
    (id ? nodes.find((node) => node.id === id) : undefined) ?? (link ? undefined : own.find((node) => node.type === type));
  const trigger = nodeOf(link?.request?.node, TRIGGER_TYPE);
  const answer = nodeOf(link?.response?.node, SEND_RESULTS_TYPE);
  const telegram = link?.family === "telegram";

  // Writes one change of a node's fields: queued after the writes before it, taken from the last
  // graph, then the graph and the status are read again.
  const write = (nodeId: string, change: FieldChange) => {
    queue.current = queue.current.then(async () => {
      const node = inspection.latest.current?.node?.find((n) => n.id === nodeId);
      if (!node) {
        setFailure(`Could not read ${nodeId} from the inspection, so nothing was written.`);
        return;
      }
      const fields = changedFields(fieldsOf(node), change);
      if (!fields) return;
      const argv = fieldsArgv(pipeline, nodeId, fields, fieldColumns(inspection.manifests[node.type]));
      try {
        const done = await at.server.runVerb(argv);
        setFailure(done.exit === 0 ? "" : answerMessage(done));
      } catch (error) {
        setFailure(messageOf(error));
      }
      await inspection.reload();
      setStatus(await readStatus(at, pipeline));
      page.onEdited();
    });
  };

  const noNodes = !trigger && !answer;
  return (
    <section className="comms-interface" aria-label="Interface">
      {inspection.failure !== "" && <p className="comms-bad">{inspection.failure}</p>}
      <LinkChooser links={links} chosen={link?.link ?? ""} onChoose={setChosen} />
      <p className="comms-headline">
        {link && (
          <>
            <strong>{link.link}</strong> {protocolLabel(link.protocol ?? "")} ·{" "}
            <span className={headline(link).bad ? "comms-bad" : undefined}>{headline(link).text}</span>{" "}
          </>
        )}
        <Button disabled={status.state === "reading"} onClick={() => void reread()}>
          {status.state === "reading" ? "Reading…" : "Check again"}
        </Button>
      </p>
      {status.state === "failed" && <p className="comms-bad">{status.message}</p>}
      {failure !== "" && <p className="comms-bad">{failure}</p>}
      {status.state !== "failed" && inspection.graph && noNodes && (
        <p>This inspection has no Trigger and no Send results node yet. Add them on the Design page.</p>
      )}
      {status.state !== "failed" && inspection.graph && !noNodes && (
        <>
          <h3>
            The PLC sends{link?.request?.root ? ` (${link.request.root})` : ""}
          </h3>
          {trigger ? (
            <RequestTable
              node={trigger}
              nodes={nodes}
              link={link}
              telegram={telegram}
              ready={inspection.manifests[trigger.type] !== undefined}
              types={fieldTypes(inspection.manifests[trigger.type])}
              typesOf={(current) => fieldTypes(inspection.manifests[trigger.type], current)}
              onChange={(change) => write(trigger.id, change)}
            />
          ) : (
            <p>No Trigger node in this inspection: the PLC has nothing to ask with.</p>
          )}
          <h3>
            Velmor answers{link?.response?.root ? ` (${link.response.root})` : ""}
          </h3>
          {answer ? (
            <AnswerTable
              node={answer}
              link={link}
              telegram={telegram}
              candidates={answerCandidates(nodes, answer.id, variables)}
              ready={inspection.manifests[answer.type] !== undefined}
              types={fieldTypes(inspection.manifests[answer.type])}
              typesOf={(current) => fieldTypes(inspection.manifests[answer.type], current)}
              pending={pending}
              onPending={setPending}
              onChange={(change) => write(answer.id, change)}
            />
          ) : (
            <p>No Send results node in this inspection: nothing is written back to the PLC.</p>
          )}
        </>
      )}
    </section>
  );
}

function plcText(row: PlcRow | undefined, link: StatusLink | undefined, root: string): string {
  if (!row) return "not checked";
  switch (plcState(row.address, link?.values)) {
    case "found":
      return "found";
    case "missing":
      return `not on the PLC: add it to ${root}`;
    default:
      return "not checked";
  }
}

interface TableProps {
  node: GraphNode;
  // The node type's manifest has answered, so the types a field may take are known.
  ready: boolean;
  link: StatusLink | undefined;
  telegram: boolean;
  types: string[];
  typesOf: (current: string) => string[];
  onChange: (change: FieldChange) => void;
}

function TypeChoice({ field, index, typesOf, onChange }: { field: Field; index: number; typesOf: (current: string) => string[]; onChange: (change: FieldChange) => void }) {
  const offered = typesOf(field.type);
  return (
    <SelectField
      bare
      label={`Type of ${field.name}`}
      value={field.type}
      options={(offered.length > 0 ? offered : [field.type]).map((type) => ({ value: type, label: type }))}
      onChange={(text) => onChange({ kind: "edit", index, key: "type", text })}
    />
  );
}

// The cells every field row begins with: its name and its type, each edited in place.
function FieldHead({ field, index, typesOf, onChange }: { field: Field; index: number; typesOf: (current: string) => string[]; onChange: (change: FieldChange) => void }) {
  return (
    <>
      <td>
        <EditText label={`Name of field ${index + 1}`} value={field.name} required onWrite={(text) => onChange({ kind: "edit", index, key: "name", text })} />
      </td>
      <td>
        <TypeChoice field={field} index={index} typesOf={typesOf} onChange={onChange} />
      </td>
    </>
  );
}

function RemoveButton({ name, onRemove }: { name: string; onRemove: () => void }) {
  return (
    <IconButton title="Take this field out." label={`Take ${name} out`} icon="✕" onClick={onRemove} />
  );
}

function RemoveCell(props: { name: string; onRemove: () => void }) {
  return (
    <td>
      <RemoveButton {...props} />
    </td>
  );
}

function AddFieldFoot({ columns, disabled, onAdd }: { columns: number; disabled: boolean; onAdd: () => void }) {
  return (
    <tfoot>
      <tr>
        <td colSpan={columns}>
          <Button disabled={disabled} onClick={onAdd}>
            + Add a field
          </Button>
        </td>
      </tr>
    </tfoot>
  );
}

function fieldRow(rows: readonly PlcRow[], name: string): PlcRow | undefined {
  return rows.find((row) => !row.handshake && row.name === name);
}

function HandshakeRows({ side, rows, link, telegram, root, columns }: { side: Side; rows: PlcRow[]; link: StatusLink | undefined; telegram: boolean; root: string; columns: number }) {
  const verb = side === "request" ? "reads" : "writes";
  return (
    <>
      {rows
        .filter((row) => row.handshake)
        .map((row) => (
          <tr key={row.name} className="comms-handshake-row">
            <td>{row.name}</td>
            <td>bool</td>
            <td colSpan={columns - 4}>the handshake: Velmor {verb} it itself</td>
            <td>{telegram ? (side === "request" ? "in the line's message" : "in Velmor's answer") : plcText(row, link, root)}</td>
            <td />
          </tr>
        ))}
    </>
  );
}

function RequestTable({ node, nodes, link, telegram, ready, types, typesOf, onChange }: TableProps & { nodes: readonly GraphNode[] }) {
  const fields = fieldsOf(node);
  const rows = plcRows("request", fields, link?.request);
  const root = link?.request?.root ?? "";
  return (
    <Table className="comms-fields" aria-label="The PLC sends">
      <thead>
        <tr>
          <th>Field</th>
          <th>Type</th>
          <th>Value while designing</th>
          <th>In the inspection as</th>
          <th>Used by</th>
          <th>On the PLC</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {fields.map((field, index) => {
          const reference = requestReference(node.id, field.name);
          const users = usedBy(nodes, reference, node.id);
          const row = fieldRow(rows, field.name);
          const design = field.design === undefined ? "" : typeof field.design === "string" ? field.design : JSON.stringify(field.design);
          return (
            <tr key={`${index}-${field.name}`}>
              <FieldHead field={field} index={index} typesOf={typesOf} onChange={onChange} />
              <td>
                <EditText label={`Design value of ${field.name}`} value={design} onWrite={(text) => onChange({ kind: "edit", index, key: "design", text })} />
              </td>
              <td>
                <code title="Pick this in any node that reads a value.">{reference}</code>
              </td>
              <td>{users.length > 0 ? users.join(", ") : "nothing yet"}</td>
              <td>{telegram ? "in the line's message" : plcText(row, link, root)}</td>
              <RemoveCell name={field.name} onRemove={() => onChange({ kind: "remove", index })} />
            </tr>
          );
        })}
        <HandshakeRows side="request" rows={rows} link={link} telegram={telegram} root={root} columns={7} />
      </tbody>
      <AddFieldFoot columns={7} disabled={!ready} onAdd={() => onChange({ kind: "add", field: { name: freeFieldName(fields), type: types[0] ?? "int" } })} />
    </Table>
  );
}

function ValueChoice({ value, candidates, label, onChoose }: { value: string; candidates: readonly string[]; label: string; onChoose: (value: string) => void }) {
  const offered = offeredCandidates(candidates, value);
  return (
    <SelectField
      bare
      label={label}
      value={value}
      options={[...(value === "" ? [{ value: "", label: "pick a value…" }] : []), ...offered.map((candidate) => ({ value: candidate, label: candidate }))]}
      onChange={(chosen) => chosen !== "" && onChoose(chosen)}
    />
  );
}

function AnswerTable(
  props: TableProps & { candidates: string[]; pending: Field | null; onPending: (field: Field | null) => void },
) {
  const { node, link, telegram, ready, types, typesOf, onChange, candidates, pending, onPending } = props;
  const fields = fieldsOf(node);
  const rows = plcRows("response", fields, link?.response);
  const root = link?.response?.root ?? "";
  // A new row takes the first offered type until one is chosen, even when the types come later.
  const pendingType = pending?.type || types[0] || "real";
  return (
    <Table className="comms-fields" aria-label="Velmor answers">
      <thead>
        <tr>
          <th>Field</th>
          <th>Type</th>
          <th>Takes its value from</th>
          <th>On the PLC</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {fields.map((field, index) => {
          const row = fieldRow(rows, field.name);
          return (
            <tr key={`${index}-${field.name}`}>
              <FieldHead field={field} index={index} typesOf={typesOf} onChange={onChange} />
              <td>
                <ValueChoice
                  label={`Value of ${field.name}`}
                  value={typeof field.value === "string" ? field.value : ""}
                  candidates={candidates}
                  onChoose={(text) => onChange({ kind: "edit", index, key: "value", text })}
                />
              </td>
              <td>{telegram ? "in Velmor's answer" : plcText(row, link, root)}</td>
              <RemoveCell name={field.name} onRemove={() => onChange({ kind: "remove", index })} />
            </tr>
          );
        })}
        {pending && (
          <tr className="comms-pending-row">
            <td>
              <TextField bare label="Name of the new field" value={pending.name} onChange={(name) => onPending({ ...pending, name })} />
            </td>
            <td>
              <SelectField
                bare
                label="Type of the new field"
                value={pendingType}
                options={(types.length > 0 ? types : [pendingType]).map((type) => ({ value: type, label: type }))}
                onChange={(type) => onPending({ ...pending, type })}
              />
            </td>
            <td>
              <ValueChoice
                label="Value of the new field"
                value=""
                candidates={candidates}
                onChoose={(value) => {
                  const name = pending.name.trim();
                  if (name === "") return;
                  onPending(null);
                  onChange({ kind: "add", field: { name, type: pendingType, value } });
                }}
              />
            </td>
            <td>not written yet</td>
            <td>
              <RemoveButton name="the new field" onRemove={() => onPending(null)} />
            </td>
          </tr>
        )}
        <HandshakeRows side="response" rows={rows} link={link} telegram={telegram} root={root} columns={5} />
      </tbody>
      <AddFieldFoot columns={5} disabled={pending !== null || !ready} onAdd={() => onPending({ name: freeFieldName(fields), type: "" })} />
    </Table>
  );
}
