// The link dialog: where the PLC is, a check of the link as typed, the machine's firewall for a
// link the PLC connects to, and what came of it.
import { useState } from "react";
import { Button, Dialog, SelectField, Table, TextField } from "../ui/index.ts";
import { checkOutcome, type CheckState, checkStateText, commsJson, type CommsServer, type LinkRecord, messageOf, recordCheck, runComms, runOrFail } from "./comms_server.ts";
import { machineName } from "./comms_words.ts";
import type { FirewallOutcome } from "./firewall.ts";
import { FirewallForm } from "./FirewallForm.tsx";
import {
  addArgv,
  checkTypedArgv,
  firewallPort,
  FROM_ADDRESS,
  fromLocalText,
  hasFirewallStep,
  type LinkForm,
  missingText,
  netIdFromAddress,
  wordsArgv,
} from "./link_form.ts";
import { isRegisterProtocol, linkLine, listens, protocolLabel, protocolSettings, settingTexts } from "./protocols.ts";

type Step = "where" | "check" | "firewall" | "done";

interface Props {
  at: CommsServer;
  // The link being edited; a new one when undefined.
  editing?: LinkRecord;
  protocols: readonly string[];
  onClose: () => void;
  // The link was saved: the links are read again.
  onSaved: () => void;
}

interface FourWays {
  current?: string;
  orders?: Array<{ order: string; int?: number; real?: number }>;
}

// A real to seven significant digits.
export function realText(value: number | undefined): string {
  if (value === undefined || !Number.isFinite(value)) return "–";
  return String(Number(value.toPrecision(7)));
}

function firstChoices(protocol: string): Record<string, string> {
  const values: Record<string, string> = {};
  for (const setting of protocolSettings(protocol)) if (setting.choices) values[setting.key] = setting.choices[0]![0];
  return values;
}

export function LinkDialog({ at, editing, protocols, onClose, onSaved }: Props) {
  const offered = protocols.filter((p) => p !== "memory" || editing?.protocol === "memory");
  const [form, setForm] = useState<LinkForm>(() =>
    editing
      ? { name: editing.name, protocol: editing.protocol, values: settingTexts(editing.settings) }
      : { name: "", protocol: offered[0] ?? "ads", values: firstChoices(offered[0] ?? "ads") },
  );
  const [filled, setFilled] = useState<Record<string, string>>({});
  const [step, setStep] = useState<Step>("where");
  const [check, setCheck] = useState<CheckState>({ kind: "unchecked" });
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [failure, setFailure] = useState("");
  const [register, setRegister] = useState("0");
  const [four, setFour] = useState<FourWays | { failed: string } | "reading">();
  const [firewall, setFirewall] = useState<FirewallOutcome>();
  const machine = machineName(at.machine);
  const firewallStep = hasFirewallStep(form, at.machine);
  const port = firewallPort(form);

  const setValue = (key: string, value: string) => {
    setForm((f) => ({ ...f, values: { ...f.values, [key]: value } }));
    setFilled((marks) => {
      if (!(key in marks)) return marks;
      const next = { ...marks };
      delete next[key];
      return next;
    });
  };
  const chooseProtocol = (protocol: string) => setForm((f) => ({ ...f, protocol, values: firstChoices(protocol) }));

  // Leaving the ADS address fills the AMS Net IDs left empty.
  const leaveAddress = async () => {
    if (form.protocol !== "ads") return;
    const host = (form.values.host ?? "").trim();
    if (host === "") return;
    const plcId = netIdFromAddress(host);
    if ((form.values.net_id ?? "").trim() === "" && plcId) {
      setForm((f) => ({ ...f, values: { ...f.values, net_id: plcId } }));
      setFilled((marks) => ({ ...marks, net_id: FROM_ADDRESS }));
    }
    if ((form.values.source_net_id ?? "").trim() !== "") return;
    try {
      const local = await commsJson<{ net_id?: string; address?: string }>(at, ["comms", "local", host]);
      if (!local.net_id) return;
      setForm((f) => ((f.values.source_net_id ?? "").trim() !== "" ? f : { ...f, values: { ...f.values, source_net_id: local.net_id! } }));
      setFilled((marks) => ({ ...marks, source_net_id: fromLocalText(at.machine, local.address ?? host) }));
    } catch (error) {
      setFailure(messageOf(error));
    }
  };

  const runCheck = async () => {
    setStep("check");
    setFour(undefined);
    setCheck({ kind: "checking" });
    try {
      setCheck(checkOutcome(await runComms(at, [...checkTypedArgv(form), "--json"])));
    } catch (error) {
      setCheck({ kind: "silent", reason: messageOf(error) });
    }
  };

  const readFourWays = async () => {
    setFour("reading");
    try {
      setFour(await commsJson<FourWays>(at, wordsArgv(form, register)));
    } catch (error) {
      setFour({ failed: messageOf(error) });
    }
  };

  const save = async () => {
    setSaving(true);
    setFailure("");
    try {
      await runOrFail(at, addArgv(form));
      setSaved(true);
      recordCheck(at.machine, form.name.trim(), check);
      onSaved();
      setStep(firewallStep && port !== undefined ? "firewall" : "done");
    } catch (error) {
      setFailure(messageOf(error));
    } finally {
      setSaving(false);
    }
  };

  const missing = missingText(form);
  const steps: Step[] = ["where", "check", ...(firewallStep ? (["firewall"] as Step[]) : []), "done"];
  const stepNames: Record<Step, string> = { where: "Where", check: "Check", firewall: "Firewall", done: "Done" };
  const order = form.values.word_order || "ABCD";
  const title = editing ? `Edit ${editing.name} on ${machine}` : `Add a link on ${machine}`;

  return (
    <Dialog title={title} className="comms-dialog" closeButton onClose={saving ? undefined : onClose}>
        <ol className="comms-dialog-steps">
          {steps.map((s) => (
            <li key={s} aria-current={s === step ? "step" : undefined}>
              {stepNames[s]}
            </li>
          ))}
        </ol>
        {step === "where" && (
          <div className="comms-form">
            <TextField
              label="Name"
              value={form.name}
              placeholder="line_plc"
              disabled={editing !== undefined}
              onChange={(name) => setForm((f) => ({ ...f, name }))}
            />
            <SelectField
              label="Protocol"
              value={form.protocol}
              disabled={editing !== undefined}
              options={offered.map((p) => ({ value: p, label: protocolLabel(p) }))}
              onChange={chooseProtocol}
            />
            {protocolSettings(form.protocol).map((setting) => {
              const value = form.values[setting.key] ?? "";
              const label = `${setting.label}${setting.required ? " *" : ""}`;
              return setting.choices ? (
                <SelectField
                  key={setting.key}
                  label={label}
                  title={setting.hint}
                  value={value}
                  options={[
                    ...(value === "" ? [{ value: "", label: "(not set)" }] : []),
                    ...setting.choices.map(([choice, words]) => ({ value: choice, label: words === choice ? choice : `${choice}: ${words}` })),
                  ]}
                  onChange={(next) => setValue(setting.key, next)}
                />
              ) : (
                <TextField
                  key={setting.key}
                  label={label}
                  title={setting.hint}
                  hint={filled[setting.key]}
                  value={value}
                  data-key={setting.key}
                  placeholder={setting.placeholder}
                  className={filled[setting.key] ? "comms-filled" : undefined}
                  onFocus={(event) => filled[setting.key] && event.target.select()}
                  onChange={(next) => setValue(setting.key, next)}
                  onBlur={() => setting.key === "host" && void leaveAddress()}
                />
              );
            })}
            {failure !== "" && <p className="comms-bad">{failure}</p>}
            <div className="comms-buttons">
              {missing !== undefined && <span className="comms-missing">{missing}</span>}
              <Button disabled={missing !== undefined} title={missing} onClick={() => void runCheck()}>
                Check
              </Button>
            </div>
          </div>
        )}
        {step === "check" && (
          <div className="comms-form">
            <h3>
              {form.name.trim()} · {protocolLabel(form.protocol)}, not saved yet
            </h3>
            <p className={check.kind === "silent" ? "comms-bad" : check.kind === "answers" ? "comms-good" : undefined}>
              {checkStateText(check)}
            </p>
            {isRegisterProtocol(form.protocol) && (
              <div className="comms-four-ways">
                <p>Word order: {order}</p>
                <TextField inline label="Register" value={register} inputMode="numeric" onChange={(typed) => setRegister(typed.replace(/\D/g, ""))} />
                <Button title="Read two registers as a number, all four ways." disabled={register === ""} onClick={() => void readFourWays()}>
                  Read four ways
                </Button>
                {four === "reading" && <p>Reading…</p>}
                {four !== undefined && four !== "reading" && "failed" in four && <p className="comms-bad">{four.failed}</p>}
                {four !== undefined && four !== "reading" && "orders" in four && (
                  <Table aria-label="Four ways">
                    <tbody>
                      {(four.orders ?? []).map((row) => (
                        <tr key={row.order}>
                          <th>{row.order}</th>
                          <td>{row.int ?? "–"}</td>
                          <td>{realText(row.real)}</td>
                          <td>
                            {row.order === order ? (
                              "this link's"
                            ) : (
                              <Button onClick={() => setValue("word_order", row.order)}>
                                Use
                              </Button>
                            )}
                          </td>
                        </tr>
                      ))}
                    </tbody>
                  </Table>
                )}
              </div>
            )}
            {failure !== "" && <p className="comms-bad">{failure}</p>}
            <div className="comms-buttons">
              <Button disabled={saving} onClick={() => setStep("where")}>
                Back
              </Button>
              {check.kind === "answers" && (
                <Button disabled={saving} onClick={() => void save()}>
                  Save
                </Button>
              )}
              {check.kind === "silent" && (
                <>
                  <Button disabled={saving} title="Save it although the PLC did not answer." onClick={() => void save()}>
                    Keep it anyway
                  </Button>
                  <Button disabled={saving} onClick={() => void runCheck()}>
                    Check again
                  </Button>
                </>
              )}
            </div>
          </div>
        )}
        {step === "firewall" && port !== undefined && (
          <FirewallForm
            server={at.server}
            machine={at.machine}
            port={port}
            link={form.name.trim()}
            action="allow"
            onSkip={() => setStep("done")}
            onDone={(outcome) => {
              setFirewall(outcome);
              setStep("done");
            }}
          />
        )}
        {step === "done" && (
          <div className="comms-form">
            <p>
              {form.name.trim()} is on {machine}
              {saved ? `, ${linkLine(form.protocol)}` : ""}.
            </p>
            <p className={check.kind === "answers" ? "comms-good" : undefined}>
              {check.kind === "answers" ? checkStateText(check) : "No answer yet: Check it again from its row."}
            </p>
            {listens(form.protocol, form.values) && (
              <p className={firewall ? (firewall.ok ? "comms-good" : "comms-bad") : undefined}>
                {firewall
                  ? firewall.text
                  : `TCP ${port ?? "?"} not opened by Velmor: open it in ${at.machine === "" ? "this computer" : at.machine}'s firewall, or Trigger on Test says if it is.`}
              </p>
            )}
            <div className="comms-buttons">
              <Button onClick={onClose}>
                Done
              </Button>
            </div>
          </div>
        )}
    </Dialog>
  );
}
