object TfrmMain: TTfrmMain
  Left = 0
  Top = 0
  Caption = 'Kadrix'
  ClientHeight = 103
  ClientWidth = 322
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  OldCreateOrder = False
  OnActivate = FormActivate
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object imgScreen: TImage
    Left = 136
    Top = 30
    Width = 81
    Height = 35
    Visible = False
  end
end
