// The elements that show what the inspection found: lights, values, counts, times, texts, the
// logo and the clock.
import { readBind } from "./bind_reading.ts";
import { labelOf, sizeClass, type ElementProps } from "./element_context.ts";
import { cycleTimeText } from "./feed_look.ts";
import { showReading } from "./reading_text.ts";
import { unitOfType } from "./screen_model.ts";
import { verdictLight } from "./verdict_look.ts";

export function VerdictLight({ element, feed }: ElementProps) {
  const shown = verdictLight(feed.latest, element.bind, element.settings, feed.lost);
  const acknowledged = feed.latest?.seq !== undefined && feed.acknowledged === feed.latest.seq && shown.look !== "pass";
  return (
    <div className={`hmi-light hmi-look-${shown.look}`}>
      <span className="hmi-light-word">{shown.word}</span>
      {shown.lines.map((line, index) => (
        <span className="hmi-light-line" key={index}>
          {line}
        </span>
      ))}
      {acknowledged ? <span className="hmi-acknowledged">acknowledged</span> : null}
    </div>
  );
}

export function ValueElement({ element, feed }: ElementProps) {
  const decimals = typeof element.settings.decimals === "number" ? element.settings.decimals : 2;
  const shown = showReading(readBind(feed.latest, element.bind, feed.lost), {
    decimals,
    typeUnit: unitOfType(element.type),
  });
  const unit = element.settings.units === false ? "" : shown.unit;
  return (
    <div className={`hmi-value ${sizeClass(element)}`}>
      <span className="hmi-label">{labelOf(element)}</span>
      <span className="hmi-reading">
        {shown.text}
        {unit ? <span className="hmi-unit"> {unit}</span> : null}
      </span>
      {shown.reason ? <span className="hmi-reason">{shown.reason}</span> : null}
    </div>
  );
}

export function CounterElement({ element, feed }: ElementProps) {
  const shown = showReading(readBind(feed.latest, element.bind, feed.lost), { decimals: 0 });
  return (
    <div className={`hmi-value ${sizeClass(element)}`}>
      <span className="hmi-label">{labelOf(element)}</span>
      <span className="hmi-reading">{shown.text}</span>
      {shown.reason ? <span className="hmi-reason">{shown.reason}</span> : null}
    </div>
  );
}

export function CycleTimeElement({ element, feed }: ElementProps) {
  const label = typeof element.settings.label === "string" && element.settings.label ? element.settings.label : "Inspection time";
  const last = feed.cycles.at(-1);
  const slowest = feed.slowestCycle();
  const budget = element.settings.budget_ms;
  const over = last !== undefined && typeof budget === "number" && last > budget;
  return (
    <div className={`hmi-value ${sizeClass(element)}${over ? " hmi-over" : ""}`}>
      <span className="hmi-label">{label}</span>
      <span className="hmi-reading">{last === undefined ? "—" : cycleTimeText(last)}</span>
      {slowest !== undefined ? <span className="hmi-reason">slowest recently {cycleTimeText(slowest)}</span> : null}
    </div>
  );
}

export function TextElement({ element }: ElementProps) {
  const text = typeof element.settings.text === "string" ? element.settings.text : "";
  return <div className={`hmi-text ${sizeClass(element)}`}>{text}</div>;
}

// The logo is only ever an image's source, so an SVG logo cannot run anything on the page.
export function LogoElement({ screen }: ElementProps) {
  if (!screen.logo) return <div className="hmi-missing">no logo yet</div>;
  return <img className="hmi-logo" src={screen.logo.data} alt="Logo" />;
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

export function ClockElement({ element, now }: ElementProps) {
  const time = new Date(now);
  let text = `${twoDigits(time.getHours())}:${twoDigits(time.getMinutes())}`;
  if (element.settings.seconds !== false) text += `:${twoDigits(time.getSeconds())}`;
  return <div className="hmi-clock">{text}</div>;
}

export function OtherElement({ element }: ElementProps) {
  return (
    <div className="hmi-value">
      <span className="hmi-label">{labelOf(element)}</span>
      <span className="hmi-reading">—</span>
    </div>
  );
}
