// The "Link" chooser of the Interface and Test places, shown when the inspection talks over
// several links.
import type { StatusLink } from "./interface_data.ts";

export function LinkChooser({ links, chosen, onChoose }: { links: readonly StatusLink[]; chosen: string; onChoose: (link: string) => void }) {
  if (links.length < 2) return null;
  return (
    <label className="comms-link-chooser">
      Link{" "}
      <select value={chosen} onChange={(event) => onChoose(event.target.value)}>
        {links.map((link) => (
          <option key={link.link}>{link.link}</option>
        ))}
      </select>
    </label>
  );
}
