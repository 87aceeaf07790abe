#pragma once

#include "SimWire.h"

// Finds the commands (0xBB 0x66 code) in what the host writes, behind
// garbage and doubled first bytes. Used in command mode and by a bootloader,
// which hears axis commands too.
class CommandFramer
{
public:
    enum class Result {
        Partial, // the byte belongs to a command still coming
        Code,    // the byte is the code of a complete command
        Other,   // the byte is not part of a command
    };

    Result feed(quint8 b)
    {
        switch (state) {
        case State::Idle:
            break;
        case State::First:
            if (b == simwire::CommandSecond) {
                state = State::Second;
                return Result::Partial;
            }
            break;
        case State::Second:
            state = State::Idle;
            return Result::Code;
        }
        state = b == simwire::CommandFirst ? State::First : State::Idle;
        return state == State::First ? Result::Partial : Result::Other;
    }

    void reset() { state = State::Idle; }

private:
    enum class State { Idle, First, Second };
    State state = State::Idle;
};
