// The handshake's six steps in a row, with a bar filled to the leading steps that are done.
import { doneShare, type Step } from "./handshake_steps.ts";

export function Stepper({ steps }: { steps: readonly Step[] }) {
  return (
    <div className="comms-stepper" aria-label="Handshake">
      <div className="comms-bar">
        <div className="comms-bar-fill" style={{ width: `${Math.round(doneShare(steps) * 100)}%` }} />
      </div>
      <ol>
        {steps.map((step) => (
          <li key={step.key} className={`comms-step comms-step-${step.state}`} data-step={step.key} data-state={step.state}>
            <span className="comms-step-mark" aria-hidden="true">
              {step.state === "done" ? "✓" : step.state === "failed" ? "✕" : step.state === "active" ? "…" : ""}
            </span>
            <span className="comms-step-label">{step.label}</span>
            <span className="comms-step-words">{step.words}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}
