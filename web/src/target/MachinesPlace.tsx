// The Machines place: every machine this editor can send an inspection to, and the card that
// adds computers.
import { AddComputerCard, type AddComputerProps } from "./AddComputerCard.tsx";
import { type Machine, rowOrder } from "./machines.ts";
import { MachineRow } from "./MachineRow.tsx";
import type { TargetTools } from "./tools.ts";

export interface MachinesPlaceProps {
  machines: readonly Machine[];
  tools: TargetTools;
  tick: number;
  add: AddComputerProps;
}

export function MachinesPlace({ machines, tools, tick, add }: MachinesPlaceProps) {
  return (
    <div className="target-machines">
      <section className="card">
        <h3>Connected</h3>
        {machines.length === 0 ? (
          <p>none yet</p>
        ) : (
          <ul className="target-rows">
            {rowOrder(machines).map((machine) => (
              <MachineRow key={machine.name} machine={machine} tools={tools} tick={tick} />
            ))}
          </ul>
        )}
      </section>
      <AddComputerCard {...add} />
    </div>
  );
}
